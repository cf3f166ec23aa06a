"""Checks of the Debian package, one per run (ctest calls each as its own test):

    debian_package.py lintian PACKAGE.deb   lintian finds no error, and no warning but the kept ones
    debian_package.py entry PACKAGE.deb     the desktop entry validates, names what the package has
                                            and speaks the program's languages
    debian_package.py metainfo PACKAGE.deb  the AppStream metadata validates and names the entry,
                                            the scheme, the version and the homepage; its summary
                                            and description speak the program's languages
    debian_package.py install PACKAGE.deb   dpkg -i, start the program under Xvfb on the stand-in
                                            site, see its window; xdg-open of a link starts the
                                            installed program; dpkg -r removes every file it
                                            installed, and a link then runs no missing file

`install` changes nothing on the machine: it re-runs itself in a private mount and network
namespace where /usr, /etc and /var are overlays whose changes land in a throw-away folder. It
needs root (exit 77, skipped, without it).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from xml.etree import ElementTree

# The e2e suite's sandbox, stand-in site and user session serve the install check too.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import program  # noqa: E402
import sandbox  # noqa: E402
import x11_close  # noqa: E402
from sandbox import stop_process  # noqa: E402
from standin_site import StandIn  # noqa: E402

PACKAGE = "kestrova-poker"
ENTRY = "usr/share/applications/kestrova-poker.desktop"
INSTALLED = "/usr/libexec/kestrova-poker/kestrova-poker"
ICONS = {"32x32": 32, "128x128": 128, "256x256": 256}  # the BUNDLE_ICONS sizes
SCHEME = "vod.iruvozirarovo.zazuv"
WINDOW_TITLE = "Kestrova Poker"
SKIP = 77
NAMESPACE_MARK = "KESTROVA_PACKAGE_NAMESPACE"
OVERLAID = ("/usr", "/etc", "/var")

# Lintian warnings the package keeps, each with its reason. Any other warning fails the check, so
# a new one is seen and either fixed or added here with a reason. (None today: the package has
# only informational tags, listed in the test output.)
KEPT_WARNINGS = {}


XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"


def program_languages():
    """The languages of the program's own texts (UI_LANGUAGES in shell/ui_text.h), English first."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shell",
                          "ui_text.h")
    with open(header, encoding="utf-8") as f:
        found = re.search(r"UI_LANGUAGES = \{([^}]*)\}", f.read())
    languages = re.findall(r'"([a-z]+)"', found.group(1)) if found else []
    if not languages or languages[0] != "en":
        fail("cannot read the program's languages from " + header)
    return languages


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def run(*args, **kwargs):
    kwargs.setdefault("check", True)
    kwargs.setdefault("text", True)
    kwargs.setdefault("capture_output", True)
    return subprocess.run(list(args), **kwargs)


def require(*tools):
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        fail("missing tools: " + " ".join(missing) + " (bash tools/setup-debian.sh)")


def unpack(deb, into):
    run("dpkg-deb", "-x", deb, into)
    return into


# -- lintian ----------------------------------------------------------------------------------

def check_lintian(deb):
    require("lintian")
    result = run("lintian", "--display-level", ">=pedantic", "--tag-display-limit", "0", deb,
                 check=False)
    if result.returncode not in (0, 1) or "internal error" in result.stderr.lower():
        fail("lintian did not run: " + result.stderr)
    tags = re.findall(r"^([EWIPX]): " + PACKAGE + r"(?: \w+)?: (\S+)(.*)$", result.stdout, re.M)
    print(result.stdout, end="")
    errors = [t for t in tags if t[0] == "E"]
    warnings = [t for t in tags if t[0] == "W" and t[1] not in KEPT_WARNINGS]
    for tag, reason in KEPT_WARNINGS.items():
        print("kept warning %s: %s" % (tag, reason))
    if errors or warnings:
        fail("lintian: %d error(s), %d warning(s) not kept" % (len(errors), len(warnings)))
    print("lintian: no errors, no warnings beyond the kept ones")


# -- desktop entry ----------------------------------------------------------------------------

def read_entry(path):
    values, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("["):
                group = line
            elif "=" in line and group == "[Desktop Entry]":
                key, value = line.split("=", 1)
                values[key.strip()] = value.strip()
    return values


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")


def check_entry(deb):
    require("desktop-file-validate", "dpkg-deb")
    with tempfile.TemporaryDirectory(prefix="kestrova-deb-") as root:
        unpack(deb, root)
        entry = os.path.join(root, ENTRY)
        if not os.path.isfile(entry):
            fail("no desktop entry at /" + ENTRY)
        result = run("desktop-file-validate", entry, check=False)
        if result.returncode != 0 or result.stdout.strip():
            fail("desktop-file-validate: " + result.stdout + result.stderr)

        values = read_entry(entry)
        expected = {
            "Type": "Application",
            "Name": "Kestrova Poker",
            "Exec": PACKAGE + " %u",
            "Icon": PACKAGE,
            "MimeType": "x-scheme-handler/" + SCHEME + ";",
        }
        for key, value in expected.items():
            if values.get(key) != value:
                fail("%s=%r, want %r" % (key, values.get(key), value))
        if values.get("StartupWMClass") != SCHEME:
            fail("StartupWMClass=%r, want the program's window class %r"
                 % (values.get("StartupWMClass"), SCHEME))
        if "Game" not in values.get("Categories", "").split(";"):
            fail("Categories without Game: " + values.get("Categories", ""))
        if values.get("NoDisplay", "false") != "false" or values.get("Hidden", "false") != "false":
            fail("the entry must show in the application list")

        # Every language of the program, and no other: the brand as it is, the rest translated.
        others = program_languages()[1:]
        for key in ("Name", "GenericName", "Comment", "Keywords"):
            for language in others:
                translated = values.get("%s[%s]" % (key, language))
                if translated is None:
                    fail("no %s[%s]" % (key, language))
                if (translated == values[key]) != (key == "Name"):
                    fail("%s[%s]=%r beside %s=%r" % (key, language, translated, key, values[key]))
        extra = {k for k in values if "[" in k} - {
            "%s[%s]" % (key, language) for key in ("Name", "GenericName", "Comment", "Keywords")
            for language in others}
        if extra:
            fail("translations of languages the program does not speak: %s" % sorted(extra))

        # Exec names a command the package puts on the PATH, and the icon is there in every size.
        command = os.path.join(root, "usr/bin", PACKAGE)
        if not os.path.islink(command) or not os.path.isfile(command):
            fail("/usr/bin/%s is not a link to the program" % PACKAGE)
        for folder, size in ICONS.items():
            icon = os.path.join(root, "usr/share/icons/hicolor", folder, "apps", PACKAGE + ".png")
            if not os.path.isfile(icon):
                fail("missing icon " + icon[len(root):])
            if png_size(icon) != (size, size):
                fail("%s is %r, want %d x %d" % (icon[len(root):], png_size(icon), size, size))
    print("desktop entry: valid; Exec, MimeType and the %d icons are in place" % len(ICONS))


# -- AppStream metadata -----------------------------------------------------------------------

METAINFO_DIR = "usr/share/metainfo"
# Validator notes the metadata keeps, each with its reason; any other note (pedantic ones too)
# fails the check.
KEPT_APPSTREAM_NOTES = {
    "cid-maybe-not-rdns": "the component id is the program's own identifier, whose first label "
                          "is no top-level domain the validator knows",
}


def check_metainfo(deb):
    require("appstreamcli", "dpkg-deb")
    with tempfile.TemporaryDirectory(prefix="kestrova-deb-") as root:
        unpack(deb, root)
        folder = os.path.join(root, METAINFO_DIR)
        files = os.listdir(folder) if os.path.isdir(folder) else []
        if len(files) != 1 or not files[0].endswith(".metainfo.xml"):
            fail("want one <id>.metainfo.xml in /%s, found %r" % (METAINFO_DIR, files))
        path = os.path.join(folder, files[0])
        # No network: the validator would otherwise try the homepage, which a build machine
        # may not reach.
        result = run("appstreamcli", "validate", "--pedantic", "--explain", "--no-net", path,
                     check=False)
        print(result.stdout, end="")
        notes = re.findall(r"^([EWIP]): [^:]+:(?:\d+:)? (\S+)", result.stdout, re.M)
        unkept = [n for n in notes if n[1] not in KEPT_APPSTREAM_NOTES]
        if result.returncode != 0 or unkept:
            fail("appstreamcli validate --pedantic: %r %s" % (unkept, result.stderr))

        component = ElementTree.parse(path).getroot()
        text = lambda xpath: [e.text for e in component.findall(xpath)]
        identifier = component.findtext("id")
        if files[0] != identifier + ".metainfo.xml":
            fail("%s does not carry the component id %s" % (files[0], identifier))
        control = {field: run("dpkg-deb", "-f", deb, field).stdout.strip()
                   for field in ("Version", "Homepage")}
        expected = {
            "launchable[@type='desktop-id']": [os.path.basename(ENTRY)],
            "provides/mediatype": ["x-scheme-handler/" + SCHEME],
            "provides/binary": [PACKAGE],
            "url[@type='homepage']": [control["Homepage"]],
        }
        for xpath, want in expected.items():
            if text(xpath) != want:
                fail("%s is %r, want %r" % (xpath, text(xpath), want))
        release = component.find("releases/release").get("version")
        if release != control["Version"]:
            fail("the newest release is %s, the package %s" % (release, control["Version"]))
        if component.find("content_rating[@type='oars-1.1']") is None:
            fail("no OARS content rating")
        # The summary once per language of the program, and each paragraph of the description
        # followed by its translation into every other one, in the program's order.
        languages = program_languages()
        summaries = [e.get(XML_LANG, "en") for e in component.findall("summary")]
        if summaries != languages:
            fail("summary languages %r, want %r" % (summaries, languages))
        paragraphs = [e.get(XML_LANG, "en") for e in component.findall("description/p")]
        if not paragraphs or paragraphs != languages * (len(paragraphs) // len(languages)):
            fail("description paragraph languages %r, want each in %r" % (paragraphs, languages))
        if "x-scheme-handler/" + SCHEME + ";" not in read_entry(os.path.join(root, ENTRY))["MimeType"]:
            fail("the launchable entry does not declare the scheme")
    print("AppStream metadata: valid; component %s, release %s" % (identifier, release))


# -- install, start, remove -------------------------------------------------------------------

def enter_namespace(argv):
    if os.environ.get(NAMESPACE_MARK) == "1":
        return
    if os.geteuid() != 0:
        print("package install test: needs root for dpkg in a private mount namespace; skipped")
        sys.exit(SKIP)
    require("unshare", "mount", "dpkg", "Xvfb", "xdotool", "xprop", "ip", "openssl", "xdg-open")
    env = dict(os.environ, **{NAMESPACE_MARK: "1"})
    os.execvpe("unshare", ["unshare", "--mount", "--net", "--fork", "--propagation", "private",
                           "--", sys.executable] + argv, env)


def overlay_system(scratch):
    """Covers /usr, /etc and /var with overlays whose writes go to scratch (this namespace only)."""
    for top in OVERLAID:
        if os.path.realpath(scratch).startswith(top + "/"):
            fail("the scratch folder %s lies in %s, which the test covers" % (scratch, top))
        upper = os.path.join(scratch, top.strip("/"), "upper")
        work = os.path.join(scratch, top.strip("/"), "work")
        os.makedirs(upper)
        os.makedirs(work)
        run("mount", "-t", "overlay", "overlay", "-o",
            "lowerdir=%s,upperdir=%s,workdir=%s" % (top, upper, work), top)


def installed_paths():
    listed = run("dpkg-query", "-L", PACKAGE).stdout.split("\n")
    return [p for p in listed if p.startswith("/") and p != "/."]


def status():
    result = run("dpkg-query", "-W", "-f=${db:Status-Abbrev}", PACKAGE, check=False)
    return result.stdout.strip() if result.returncode == 0 else "not known"


def see_window(user, site):
    """The player's first start of the installed command: its window, then the site."""
    process = user.start()
    window = program.wait_window(user.display, 120, WINDOW_TITLE, pid=process.pid)
    running = os.readlink("/proc/%d/exe" % process.pid)
    if running != INSTALLED:
        fail("the window belongs to %s, not the installed program" % running)
    # What the entry's StartupWMClass names, so that a dock matches the window to the entry.
    wm_class = program.x(user.display, "xprop", "-id", str(window), "WM_CLASS").stdout
    if '"%s"' % SCHEME not in wm_class:
        fail("window class %r does not match StartupWMClass=%s" % (wm_class.strip(), SCHEME))
    print("the installed program shows its window (X id %d, %s)" % (window, wm_class.strip()))
    wait_play_page(site)
    x11_close.request_close(user.display, window)
    if process.wait(60) != 0:
        fail("the program ended with status %r when its window was closed" % process.returncode)
    site.reset()


def wait_play_page(site):
    return site.wait_for(lambda ev: next((e for e in ev if e["kind"] == "loaded"
                                          and "/play?" in e["href"]), None), 120, "the play page")


def xdg_open(user, address):
    """xdg-open as a browser runs it, in its generic mode (a desktop it does not know). A browser
    fallback records the address instead of running a browser. Returns (process, log path)."""
    log = os.path.join(user.root, "xdg-open-%s.txt" % time.monotonic_ns())
    with open(log, "wb") as out:
        process = subprocess.Popen(["xdg-open", address],
                                   env={**user.env(), "XDG_CURRENT_DESKTOP": "sway",
                                        "BROWSER": user.recorder},
                                   cwd=user.home, stdout=out, stderr=out, start_new_session=True)
    return process, log


def files_naming(folder, text):
    found = []
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            try:
                with open(path, errors="replace") as f:
                    if text in f.read():
                        found.append(path)
            except OSError:
                continue
    return found


def check_registration(user):
    """The installed program leaves its scheme to the package's entry: no entry of its own."""
    own = os.path.join(user.data, "applications", SCHEME + ".desktop")
    if os.path.lexists(own):
        fail("the installed program wrote its own entry " + own)
    with open(os.path.join(user.config, "mimeapps.list")) as f:
        defaults = [line for line in f.read().splitlines()
                    if line.startswith("x-scheme-handler/%s=" % SCHEME)]
    if defaults != ["x-scheme-handler/%s=%s" % (SCHEME, os.path.basename(ENTRY))]:
        fail("the scheme's default is %r, want the package's entry" % defaults)
    print("registration: the package's entry is the default, no entry of the program's own")


def link_starts_the_installed_program(user, site):
    handed = SCHEME + "://auth-callback?code=installed"
    opener, log = xdg_open(user, handed)
    try:
        pids = program.wait_until(user.program_pids, 60, "xdg-open to start the program")
        running = os.readlink("/proc/%d/exe" % pids[0])
        if running != INSTALLED:
            fail("xdg-open started %s, not the installed program" % running)
        page = wait_play_page(site)
        site.wait_for(lambda ev: [e for e in ev if e["kind"] == "link-event"
                                  and e["page"] == page["page"] and e["links"] == [handed]],
                      60, "the link in the page")
        print("xdg-open of a link started %s and the link arrived" % INSTALLED)
    finally:
        for pid in user.program_pids():
            program.stop_pid(pid)
        stop_process(opener)


def link_after_removal(user):
    handed = SCHEME + "://auth-callback?code=removed"
    opener, log = xdg_open(user, handed)
    status = opener.wait(60)
    with open(log, errors="replace") as f:
        said = f.read()
    # Nothing handles the scheme any more: xdg-open hands the link to the browser fallback.
    if status != 0 or "denied" in said or "not found" in said or user.opened() != [handed]:
        fail("xdg-open after dpkg -r: status %d, browser got %r: %s" % (status, user.opened(), said))
    if user.program_pids():
        fail("a link after dpkg -r started the program")
    left = files_naming(user.root, INSTALLED)
    if left:
        fail("the player's home still names the removed program: " + " ".join(left))
    print("after dpkg -r a link runs no missing file; nothing in the home names the program")


def remove(paths, files):
    result = run("dpkg", "-r", PACKAGE, check=False)
    if result.returncode != 0:
        fail("dpkg -r: " + result.stdout + result.stderr)
    left = [p for p in files if os.path.lexists(p)]
    own_folders = [p for p in paths if p.rstrip("/").endswith("/" + PACKAGE) and
                   os.path.isdir(p) and p not in files]
    if left or own_folders:
        fail("left after dpkg -r: " + " ".join(left + own_folders))
    if status() not in ("not known", "un"):
        fail("after dpkg -r the package is %r" % status())
    print("dpkg -r removed all %d files and the package's own folders" % len(files))


def check_install(deb):
    enter_namespace([os.path.abspath(__file__), "install", os.path.abspath(deb)])
    scratch = tempfile.mkdtemp(prefix="kestrova-dpkg-")
    try:
        overlay_system(scratch)
        if status() not in ("not known", "un"):
            fail("%s is already installed on this machine; the test needs it absent" % PACKAGE)

        result = run("dpkg", "-i", deb, check=False)
        if result.returncode != 0:
            fail("dpkg -i: " + result.stdout + result.stderr)
        if status() != "ii":
            fail("after dpkg -i the package is %r, not installed" % status())
        paths = installed_paths()
        files = [p for p in paths if os.path.islink(p) or os.path.isfile(p)]
        if "/usr/bin/" + PACKAGE not in files:
            fail("/usr/bin/%s was not installed" % PACKAGE)
        print("installed %d files" % len(files))

        # The stand-in site, over HTTPS with a throw-away authority, and a display: the e2e
        # suite's sandbox, in this namespace.
        os.environ[sandbox.SANDBOX_MARK] = "1"
        with sandbox.Sandbox() as box:
            site_server = StandIn(box.cert, box.key)
            site_server.start()
            box.set_online(True)
            user = program.Session("/usr/bin/" + PACKAGE, box.display)
            try:
                see_window(user, site_server.site)
                check_registration(user)
                link_starts_the_installed_program(user, site_server.site)
                remove(paths, files)
                link_after_removal(user)
            finally:
                user.close()
                site_server.stop()
    finally:
        # The overlays go with this namespace; only their upper folders are ours to delete.
        for top in OVERLAID:
            subprocess.run(["umount", "-l", top], check=False)
        shutil.rmtree(scratch, ignore_errors=True)


CHECKS = {"lintian": check_lintian, "entry": check_entry, "metainfo": check_metainfo,
          "install": check_install}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in CHECKS:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    if not os.path.isfile(sys.argv[2]):
        fail("no package at %s (the package_deb_build test makes it)" % sys.argv[2])
    CHECKS[sys.argv[1]](sys.argv[2])
