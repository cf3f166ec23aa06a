"""A login link handed over the way a browser hands it to the desktop: Chromium-based browsers run
xdg-open, Firefox asks GIO. Each way into a running client and into none, and the desktop entry
of an installed package. Run through run_e2e.py (ctest label e2e)."""

import json
import os
import shutil
import subprocess

import program
import test_program
import x11_close
from program import wait_until
from sandbox import stop_process
from test_program import SCHEME, ProgramTest, link

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE_ENTRY = os.path.join(HERE, "..", "..", "packaging", "linux", "kestrova-poker.desktop")
OWN_ENTRY = SCHEME + ".desktop"

# How each way is asked for, and the desktop it believes it runs on. xdg-open takes its generic
# path on a desktop it does not know (sway here; also i3, Hyprland, a bare X session) and hands
# over to gio on GNOME. XDG_UTILS_DEBUG_LEVEL makes xdg-open say which path it chose.
WAYS = {
    "xdg_open_generic": (["xdg-open"], {"XDG_CURRENT_DESKTOP": "sway"}, "Selected DE generic"),
    "xdg_open_gnome": (["xdg-open"], {"XDG_CURRENT_DESKTOP": "GNOME"}, "Selected DE gnome3"),
    "gio_open": (["gio", "open"], {}, None),
}


class OpenerTest(ProgramTest):
    """Opens links with the desktop's tools and checks what reached the page."""

    def setUp(self):
        super().setUp()
        self.openers = []
        self.addCleanup(self._stop_openers)

    def _stop_openers(self):
        # The client a desktop tool started first: a generic xdg-open waits for it.
        for pid in self.user.program_pids():
            program.stop_pid(pid)
        for process, _ in self.openers:
            stop_process(process)

    def open_link(self, way, address, extra_env=None):
        """Runs the desktop's opener on the link as a browser does; returns (process, log path).
        A browser's fallback for a scheme nobody handles is recorded, never run."""
        command, env, _ = WAYS[way]
        log = os.path.join(self.user.root, "opener-%d.txt" % len(self.openers))
        with open(log, "wb") as out:
            process = subprocess.Popen(
                command + [address],
                env={**self.user.env(), **env, "XDG_UTILS_DEBUG_LEVEL": "2",
                     "BROWSER": self.user.recorder, **(extra_env or {})},
                cwd=self.user.home, stdout=out, stderr=out, start_new_session=True)
        self.openers.append((process, log))
        return process, log

    def open_and_wait(self, way, address):
        process, log = self.open_link(way, address)
        status = process.wait(60)
        self.assertEqual(status, 0, read(log))
        self.assert_way(way, log)

    def assert_way(self, way, log):
        mark = WAYS[way][2]
        if mark is not None:
            wait_until(lambda: mark in read(log), 30, "xdg-open to say '%s'" % mark)

    def assert_once_in_order(self, page, expected, client):
        """Every launch has ended; the page holds each link once, in the order opened."""
        wait_until(lambda: self.user.program_pids() == [client], 30, "the second launches to end")
        links = self.run_in(page, "JSON.stringify(__kestrovaDesktopLinks)")["value"]
        self.assertEqual(json.loads(links), expected)
        self.assertEqual(self.user.opened(), [], "no link may reach the browser")

    def into_a_running_client(self, way):
        self.start()
        page = self.site_loaded()["page"]
        first, second = link("?code=%s-1" % way), link("?code=%s-2&state=x" % way)
        self.open_and_wait(way, first)
        self.wait_links(page, [first])
        self.open_and_wait(way, second)
        self.wait_links(page, [first, second])
        self.assert_once_in_order(page, [first, second], self.process.pid)
        self.assertEqual(program.find_windows(test_program.SANDBOX.display), [self.window])

    def into_no_client(self, way):
        """The program has run once (its scheme is registered) and is closed."""
        first = link("?code=%s-cold" % way)
        _, log = self.open_link(way, first)
        self.assert_way(way, log)
        loaded = self.site_loaded()
        self.assertEqual(loaded["links"], [])  # queued until the site had loaded
        self.wait_links(loaded["page"], [first])
        clients = self.user.program_pids()
        self.assertEqual(len(clients), 1, "one client started by the desktop")
        second = link("?code=%s-then" % way)
        self.open_and_wait(way, second)
        self.wait_links(loaded["page"], [first, second])
        self.assert_once_in_order(loaded["page"], [first, second], clients[0])


def read(path):
    with open(path, errors="replace") as f:
        return f.read()


def register_then_close(test):
    """The program's first run (it registers its scheme), then the player closes it."""
    test.start()
    test.site_loaded()
    x11_close.request_close(test_program.SANDBOX.display, test.window)
    test.assertEqual(test.process.wait(60), 0)
    test.site.reset()


class DesktopOpen(OpenerTest):
    """Each way × a running client or none: the link arrives once, in order."""


def _into_a_running_client(way):
    return lambda self: self.into_a_running_client(way)


def _into_no_client(way):
    def test(self):
        register_then_close(self)
        self.into_no_client(way)
    return test


for _way in WAYS:
    setattr(DesktopOpen, "test_%s_into_a_running_client" % _way, _into_a_running_client(_way))
    setattr(DesktopOpen, "test_%s_into_no_running_client" % _way, _into_no_client(_way))


class PackagedEntry(OpenerTest):
    """A program installed with its package's desktop entry, as the .deb puts it: the entry in a
    system data folder, its command a link on PATH to the program."""

    def setUp(self):
        super().setUp()
        system = os.path.join(self.user.root, "system")
        self.bin = os.path.join(self.user.root, "bin")
        self.entry = os.path.join(system, "applications", "kestrova-poker.desktop")
        os.makedirs(os.path.dirname(self.entry))
        os.makedirs(self.bin)
        shutil.copy(PACKAGE_ENTRY, self.entry)
        self.user.extra_env = {"XDG_DATA_DIRS": system + ":/usr/local/share:/usr/share",
                               "PATH": self.bin + ":" + os.environ.get("PATH", "/usr/bin:/bin")}
        self.own_entry = os.path.join(self.user.data, "applications", OWN_ENTRY)
        self.executable = os.path.realpath(test_program.PROGRAM)

    def install(self, target):
        os.symlink(target, os.path.join(self.bin, "kestrova-poker"))

    def entries_naming_the_program(self):
        found = []
        for folder, _, files in os.walk(self.user.root):
            if folder.startswith(os.path.dirname(self.entry)):
                continue  # the package's own folder
            for name in files:
                if name.endswith((".desktop", ".list")) and \
                        self.executable in read(os.path.join(folder, name)):
                    found.append(os.path.join(folder, name))
        return found

    def default_handler(self):
        mimeapps = read(os.path.join(self.user.config, "mimeapps.list"))
        return [line.split("=", 1)[1] for line in mimeapps.splitlines()
                if line.startswith("x-scheme-handler/%s=" % SCHEME)]

    def test_the_packages_entry_is_the_handler_and_nothing_is_left_after_removal(self):
        self.install(self.executable)
        # What an older version wrote at its start: an entry of ours naming the installed program.
        with open(self.own_entry, "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Kestrova Poker\n"
                    'Exec="%s" %%u\nNoDisplay=true\nMimeType=x-scheme-handler/%s;\n'
                    % (self.executable, SCHEME))
        register_then_close(self)
        self.assertFalse(os.path.exists(self.own_entry), "the stale entry of ours must go")
        self.assertEqual(self.default_handler(), ["kestrova-poker.desktop"])
        self.assertEqual(self.entries_naming_the_program(), [])

        # A link starts the installed program through the package's entry.
        self.into_no_client("xdg_open_generic")
        for pid in self.user.program_pids():
            program.stop_pid(pid)

        # The package is removed: its entry and command go, the player's files stay.
        os.remove(self.entry)
        os.remove(os.path.join(self.bin, "kestrova-poker"))
        self.assertEqual(self.entries_naming_the_program(), [])
        removed = link("?code=after-removal")
        process, log = self.open_link("xdg_open_generic", removed)
        self.assertEqual(process.wait(60), 0, read(log))  # the browser fallback took it
        self.assertNotIn("ermission denied", read(log))
        self.assertNotIn("not found", read(log))
        self.assertEqual(self.user.opened(), [removed])
        process, log = self.open_link("gio_open", removed)
        self.assertNotEqual(process.wait(60), 0, read(log))  # no handler: GIO says so
        self.assertEqual(self.user.program_pids(), [])

    def test_a_copy_run_from_elsewhere_keeps_an_entry_of_its_own(self):
        self.install("/bin/true")  # the package's command is another program than this one
        register_then_close(self)
        self.assertIn("\nExec=%s %%u\n" % self.executable, read(self.own_entry))
        self.assertEqual(self.default_handler(), [OWN_ENTRY])
        self.into_no_client("xdg_open_generic")

