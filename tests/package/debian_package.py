"""Checks of the Debian package, one per run (ctest calls each as its own test):

    debian_package.py lintian PACKAGE.deb   lintian finds no error, and no warning but the kept ones
    debian_package.py entry PACKAGE.deb     the desktop entry validates and names what the package has
    debian_package.py install PACKAGE.deb   dpkg -i, start the program under Xvfb, see its window,
                                            dpkg -r removes every file it installed

`install` changes nothing on the machine: it re-runs itself in a private mount and network
namespace where /usr, /etc and /var are overlays whose changes land in a throw-away folder. It
needs root (exit 77, skipped, without it).
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PACKAGE = "kestrova-poker"
ENTRY = "usr/share/applications/kestrova-poker.desktop"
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


# -- install, start, remove -------------------------------------------------------------------

def enter_namespace(argv):
    if os.environ.get(NAMESPACE_MARK) == "1":
        return
    if os.geteuid() != 0:
        print("package install test: needs root for dpkg in a private mount namespace; skipped")
        sys.exit(SKIP)
    require("unshare", "mount", "dpkg", "Xvfb", "xdotool", "xprop")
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


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24",
                             "-nolisten", "tcp", "-noreset"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 60
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        fail("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


def stop(process):
    """Ends a process this test started, and what it started (its own process group)."""
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(15)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait(15)


def installed_paths():
    listed = run("dpkg-query", "-L", PACKAGE).stdout.split("\n")
    return [p for p in listed if p.startswith("/") and p != "/."]


def status():
    result = run("dpkg-query", "-W", "-f=${db:Status-Abbrev}", PACKAGE, check=False)
    return result.stdout.strip() if result.returncode == 0 else "not known"


def see_window(scratch):
    """Starts the installed command as a player would and waits for its window."""
    xvfb, display = start_xvfb()
    home = os.path.join(scratch, "home")
    os.makedirs(home)
    env = {"PATH": "/usr/bin:/bin", "HOME": home, "DISPLAY": display,
           "XDG_RUNTIME_DIR": tempfile.mkdtemp(prefix="run-", dir=scratch),
           "LANG": "C.UTF-8"}
    program = subprocess.Popen([PACKAGE], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, start_new_session=True)
    try:
        window = ""
        deadline = time.monotonic() + 120
        while not window and time.monotonic() < deadline and program.poll() is None:
            found = run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % WINDOW_TITLE,
                        env={"DISPLAY": display}, check=False)
            window = found.stdout.strip()
            if not window:
                time.sleep(0.2)
        if not window:
            stop(program)
            fail("no window titled %r (program status %r): %s"
                 % (WINDOW_TITLE, program.returncode, program.stderr.read()))
        window = window.split()[0]
        running = os.readlink("/proc/%d/exe" % program.pid)
        if running != "/usr/libexec/%s/%s" % (PACKAGE, PACKAGE):
            fail("the window belongs to %s, not the installed program" % running)
        # What the entry's StartupWMClass names, so that a dock matches the window to the entry.
        wm_class = run("xprop", "-id", window, "WM_CLASS", env={"DISPLAY": display}).stdout
        if '"%s"' % SCHEME not in wm_class:
            fail("window class %r does not match StartupWMClass=%s" % (wm_class.strip(), SCHEME))
        print("the installed program shows its window (X id %s, %s)" % (window, wm_class.strip()))
    finally:
        stop(program)
        xvfb.terminate()
        xvfb.wait(15)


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

        see_window(scratch)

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
    finally:
        # The overlays go with this namespace; only their upper folders are ours to delete.
        for top in OVERLAID:
            subprocess.run(["umount", "-l", top], check=False)
        shutil.rmtree(scratch, ignore_errors=True)


CHECKS = {"lintian": check_lintian, "entry": check_entry, "install": check_install}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in CHECKS:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    if not os.path.isfile(sys.argv[2]):
        fail("no package at %s (the package_deb_build test makes it)" % sys.argv[2])
    CHECKS[sys.argv[1]](sys.argv[2])
