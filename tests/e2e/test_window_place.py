"""The window comes back where the player left it: moved and resized, or maximized, under a window
manager (mutter on the X display), closed, started again. A place that fits no monitor any more,
or a damaged file, gives the default place. And the record support reads: the log beside it, with
no login code and no page token in any file. Run through run_e2e.py (ctest label e2e)."""

import os
import stat
import subprocess

import program
import test_program
import x11_close
from program import wait_until
from test_desktop import stop_group
from test_program import ProgramTest

DEFAULT = (1280, 800)  # the main window's first inner size


class WindowPlace(ProgramTest):

    def setUp(self):
        super().setUp()
        display = test_program.SANDBOX.display
        # A window manager of its own for this suite's display: mutter as an X11 one.
        self.wm = subprocess.Popen(
            ["dbus-run-session", "--", "mutter", "--x11", "--replace", "--sm-disable"],
            env={**self.user.env(), "XDG_RUNTIME_DIR": self.user.runtime},
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(stop_group, self.wm)
        wait_until(lambda: "window id" in program.x(
            display, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout, 60, "the window manager")
        self.state = os.path.join(self.user.home, ".local", "state", "kestrova-poker")
        self.place_file = os.path.join(self.state, "window-main.place")

    # -- helpers --------------------------------------------------------------------------------

    def geometry(self):
        return program.window_geometry(test_program.SANDBOX.display, self.window)

    def wait_geometry(self, want, what):
        """The window's inner place and size as (x, y, width, height), None for what may vary."""
        def matches():
            got = self.geometry()
            return all(w is None or abs(g - w) <= 2 for g, w in zip(got, want)) and got
        return wait_until(matches, 30, what, interval=0.2)

    def close(self):
        x11_close.request_close(test_program.SANDBOX.display, self.window)
        self.assertEqual(self.process.wait(60), 0)

    def maximized(self):
        out = program.x(test_program.SANDBOX.display, "xprop", "-id", str(self.window),
                        "_NET_WM_STATE").stdout
        return "_NET_WM_STATE_MAXIMIZED_VERT" in out and "_NET_WM_STATE_MAXIMIZED_HORZ" in out

    def screen(self):
        out = program.x(test_program.SANDBOX.display, "xdotool", "getdisplaygeometry").stdout
        width, height = out.split()
        return int(width), int(height)

    def assert_default_place(self):
        width, height = self.screen()
        w, h = min(DEFAULT[0], width), min(DEFAULT[1], height)
        x, y, gw, gh = self.wait_geometry((None, None, w, h), "the default size")
        # Centred, whatever the frame adds around it.
        self.assertLess(abs((x + gw / 2) - width / 2), 40, (x, y, gw, gh))
        # The title bar and the window manager's own placement move it a little down.
        self.assertLess(abs((y + gh / 2) - height / 2), 120, (x, y, gw, gh))
        self.assertTrue(0 <= x and 0 <= y and x + gw <= width and y + gh <= height, (x, y, gw, gh))

    def write_place(self, text):
        os.makedirs(self.state, exist_ok=True)
        with open(self.place_file, "w") as f:
            f.write(text)

    def log_text(self):
        logs = os.path.join(self.state, "logs")
        return "".join(open(os.path.join(logs, name), errors="replace").read()
                       for name in sorted(os.listdir(logs)))

    # -- tests ----------------------------------------------------------------------------------

    def test_moved_and_resized_then_maximized_it_comes_back_so(self):
        display = test_program.SANDBOX.display
        self.start()
        self.assert_default_place()
        program.x(display, "xdotool", "windowsize", str(self.window), "900", "640")
        program.x(display, "xdotool", "windowmove", str(self.window), "120", "90")
        first = self.wait_geometry((None, None, 900, 640), "the new size")
        wait_until(lambda: self.geometry()[:2] != (first[0], first[1]) or first[0] < 200, 10,
                   "the move", interval=0.2)
        placed = self.geometry()
        self.close()
        self.assertEqual(stat.S_IMODE(os.stat(self.place_file).st_mode), 0o600)

        self.start()
        self.wait_geometry(placed, "the same place and size")
        self.assertFalse(self.maximized())
        x11_close.request_maximize(display, program.focus_root(display), self.window)
        wait_until(self.maximized, 30, "the window maximized")
        self.close()

        self.start()
        wait_until(self.maximized, 30, "the window maximized again")
        self.close()
        self.assertIn("window.placed outcome=saved maximized=yes", self.log_text())

    def test_a_place_on_an_unplugged_monitor_or_a_damaged_file_gives_the_default(self):
        cases = {
            "unplugged": "window-place 1\nx 4000\ny 200\nwidth 900\nheight 640\n"
                         "scale-permille 1000\nmaximized 0\n",
            "larger_than_the_screen": "window-place 1\nx 0\ny 0\nwidth 9000\nheight 7000\n"
                                      "scale-permille 1000\nmaximized 0\n",
            "garbage": "\x00\x01 not a place at all",
        }
        for name, text in cases.items():
            with self.subTest(name):
                self.write_place(text)
                self.start()
                self.assert_default_place()
                self.close()
        log = self.log_text()
        self.assertIn("window.placed outcome=off-screen", log)
        self.assertIn("window.placed outcome=too-large", log)
        self.assertIn("window.place window=main file=damaged-or-foreign", log)

    def test_the_log_tells_a_links_story_and_keeps_no_secret(self):
        handed = test_program.link("?code=LOGIN-SECRET-4711")
        self.start(handed)
        page = self.site_loaded()["page"]
        self.wait_links(page, [handed])
        self.run_in(page, 'history.replaceState(null, "", "/play?token=PAGE-SECRET-0815"), "ok"')
        self.close()
        log = self.log_text()
        for wanted in ("start version=", "engine=WebKitGTK", "link.received from=command-line",
                       "link.queued reason=", "link.delivered link=vod.iruvozirarovo.zazuv://",
                       "page.loaded address=https://www.kestrovapoker.com/play", " exit"):
            self.assertIn(wanted, log)
        # Every file the client keeps of its own.
        for folder, _, files in os.walk(self.state):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    data = f.read()
                self.assertNotIn(b"LOGIN-SECRET-4711", data, name)
                self.assertNotIn(b"PAGE-SECRET-0815", data, name)
