"""What a desktop program gives its user beyond the page: zoom and print keys, the notification
question, activation by a later launch. Run through run_e2e.py (ctest label e2e)."""

import os
import queue
import signal
import subprocess
import threading

import program
import test_program
from program import wait_until
from sandbox import OTHER_HOST, stop_process
from test_program import ProgramTest

WINDOW_WIDTH = 1280


def keys(*names):
    """Real key presses on the display (xdotool), to whichever window has the focus."""
    program.x(test_program.SANDBOX.display, "xdotool", "key", "--clearmodifiers", *names)


class BrowserKeys(ProgramTest):

    def setUp(self):
        super().setUp()
        self.start()
        self.page = self.site_loaded()["page"]
        display = test_program.SANDBOX.display
        program.x(display, "xdotool", "windowfocus", "--sync", str(self.window))
        wait_until(lambda: program.focused_window(display) == self.window, 30, "the focus")

    def css_width(self, page):
        return int(self.run_in(page, "innerWidth")["value"])

    def wait_zoom(self, page, level):
        """The engine lays the page out at this zoom level: the viewport's CSS width shrinks."""
        want = WINDOW_WIDTH / level
        return wait_until(lambda: abs(self.css_width(page) - want) <= 1.5, 30,
                          "the page at zoom %s" % level, interval=0.2)

    def test_ctrl_plus_minus_zero_and_wheel_zoom_and_the_level_stays_across_pages(self):
        self.assertEqual(self.css_width(self.page), WINDOW_WIDTH)
        keys("ctrl+plus", "ctrl+equal")
        self.wait_zoom(self.page, 1.25)
        keys("ctrl+minus")
        self.wait_zoom(self.page, 1.1)
        display = test_program.SANDBOX.display
        program.x(display, "xdotool", "mousemove", "--window", str(self.window), "600", "400")
        program.x(display, "xdotool", "keydown", "ctrl", "click", "4", "keyup", "ctrl")
        self.wait_zoom(self.page, 1.25)
        program.x(display, "xdotool", "keydown", "ctrl", "click", "5", "click", "5", "keyup", "ctrl")
        self.wait_zoom(self.page, 1.0)
        keys("ctrl+KP_Add")
        self.wait_zoom(self.page, 1.1)

        self.leave(self.page, 'location.href = "/lobby"')
        lobby = self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded" and "/lobby" in e["href"]),
                            None), 30, "the next page")["page"]
        self.wait_zoom(lobby, 1.1)
        keys("ctrl+0")
        self.wait_zoom(lobby, 1.0)

    def test_a_page_that_takes_the_key_keeps_it(self):
        self.run_in(self.page, 'addEventListener("keydown", function (e) {'
                               '  if (!e.ctrlKey || e.key === "Control" || e.key === "Shift") return;'
                               '  e.preventDefault(); __standinReport("key", {key: e.key});'
                               '}), "listening"')
        keys("ctrl+plus")
        self.site.wait_for(lambda ev: [e for e in ev if e["kind"] == "key"], 30, "the key")
        keys("ctrl+p")
        self.site.wait_for(lambda ev: len([e for e in ev if e["kind"] == "key"]) == 2, 30,
                           "the second key")
        self.assertEqual(self.css_width(self.page), WINDOW_WIDTH)
        self.assertEqual(program.find_windows(test_program.SANDBOX.display, "Print"), [])

    def test_ctrl_p_opens_the_print_dialog_over_the_window(self):
        display = test_program.SANDBOX.display
        keys("ctrl+p")
        dialog = program.wait_window(display, 60, "Print")
        transient = program.x(display, "xprop", "-id", str(dialog), "WM_TRANSIENT_FOR").stdout
        self.assertIn(hex(self.window), transient)
        program.x(display, "xdotool", "windowfocus", "--sync", str(dialog))
        keys("Escape")
        wait_until(lambda: not program.find_windows(display, "Print"), 30, "the dialog to close")
        self.assert_still_on(self.page)


class Notifications(ProgramTest):
    """The question is seen by the room it takes from the page, and answered with its keys."""

    def setUp(self):
        super().setUp()
        self.start()
        self.page = self.site_loaded()["page"]
        display = test_program.SANDBOX.display
        program.x(display, "xdotool", "windowfocus", "--sync", str(self.window))
        wait_until(lambda: program.focused_window(display) == self.window, 30, "the focus")
        self.full_height = self.css_height(self.page)

    def css_height(self, page):
        return int(self.run_in(page, "innerHeight")["value"])

    def ask(self, page):
        """Requests the permission from a click, as a page's button does; the answer is reported
        when the promise settles."""
        self.run_in(page, 'addEventListener("click", function () {'
                          '  Notification.requestPermission().then(function (answer) {'
                          '    __standinReport("permission", {answer: answer}); },'
                          '    function (e) { __standinReport("permission", {answer: "error " + e}); });'
                          '}, {once: true}), "armed"')
        program.click(test_program.SANDBOX.display, self.window, 0.5, 0.5)

    def answers(self, page):
        return [e["answer"] for e in self.site.of_kind("permission", page=page)]

    def wait_answers(self, page, expected):
        return self.site.wait_for(lambda ev: self.answers(page) == expected, 30,
                                  "the answers %s" % expected)

    def wait_question(self, page, shown):
        wait_until(lambda: (self.css_height(page) < self.full_height) == shown, 30,
                   "the question to be %s" % ("shown" if shown else "gone"), interval=0.2)

    def query(self, page, name):
        return self.run_in(page, 'navigator.permissions.query({name: "%s"})'
                                 '.then(function (s) { return s.state; })' % name)["value"]

    def test_a_frame_of_another_host_is_never_asked_about(self):
        # The engine names no frame to the window: a question here would carry the page's host.
        self.leave(self.page, 'location.href = "/frames"')
        main = self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded" and "/frames" in e["href"]),
                            None), 30, "the page with frames")["page"]
        frame = self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded" and e["host"] == OTHER_HOST),
                            None), 30, "the frame of " + OTHER_HOST)["page"]
        full_height = self.css_height(main)
        self.run_in(frame, 'addEventListener("click", function (e) { e.preventDefault();'
                           '  Notification.requestPermission().then(function (answer) {'
                           '    __standinReport("permission", {answer: answer}); }); },'
                           '  {once: true}), "armed"')
        program.click(test_program.SANDBOX.display, self.window, 0.5, 0.3)  # the frame fills the top
        self.wait_answers(frame, ["denied"])
        self.assertEqual(self.css_height(main), full_height)
        self.assertEqual(self.run_in(main, "Notification.permission")["value"], "default")

    def test_allow_grants_and_a_later_request_of_the_run_is_not_asked(self):
        self.assertEqual(self.run_in(self.page, "Notification.permission")["value"], "default")
        self.assertEqual(self.query(self.page, "notifications"), "prompt")
        self.ask(self.page)
        self.wait_question(self.page, True)
        keys("alt+a")
        self.wait_answers(self.page, ["granted"])
        self.wait_question(self.page, False)
        self.assertEqual(self.run_in(self.page, "Notification.permission")["value"], "granted")
        self.assertEqual(self.query(self.page, "notifications"), "granted")
        # A notification goes to the desktop's service (there is none here): nothing breaks.
        self.run_in(self.page, 'new Notification("Your turn", {body: "Table 7"}), "shown"')

        self.leave(self.page, 'location.href = "/lobby"')
        lobby = self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded" and "/lobby" in e["href"]),
                            None), 30, "the next page")["page"]
        self.assertEqual(self.run_in(lobby, "Notification.permission")["value"], "granted")
        self.ask(lobby)
        self.wait_answers(lobby, ["granted"])
        self.assertEqual(self.css_height(lobby), self.full_height)

    def test_deny_gives_denied_and_is_kept_for_the_run(self):
        self.ask(self.page)
        self.wait_question(self.page, True)
        keys("alt+d")
        self.wait_answers(self.page, ["denied"])
        self.wait_question(self.page, False)
        self.ask(self.page)
        self.wait_answers(self.page, ["denied", "denied"])
        self.assertEqual(self.query(self.page, "notifications"), "denied")
        self.assertEqual(self.css_height(self.page), self.full_height)

    def test_a_payment_page_is_denied_without_a_question(self):
        self.leave(self.page, 'location.href = "https://www.paypal.com/checkoutnow?token=1"')
        paypal = self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded"
                             and e["host"] == "www.paypal.com"), None), 30, "the payment page")
        self.ask(paypal["page"])
        self.wait_answers(paypal["page"], ["denied"])
        self.assertEqual(self.css_height(paypal["page"]), self.full_height)

    def test_other_permissions_are_denied_without_a_question(self):
        result = self.run_in(self.page, 'new Promise(function (done) {'
                                        '  navigator.geolocation.getCurrentPosition('
                                        '    function () { done("granted"); },'
                                        '    function (e) { done("code " + e.code); }); })')
        self.assertEqual(result["value"], "code 1")  # PERMISSION_DENIED
        self.assertEqual(self.query(self.page, "geolocation"), "denied")
        self.assertEqual(self.css_height(self.page), self.full_height)


class Activation(ProgramTest):
    """The desktop's token of a second launch reaches the running window (X11: its startup id)."""

    def setUp(self):
        super().setUp()
        self.start()
        self.page = self.site_loaded()["page"]

    def startup_id(self):
        out = program.x(test_program.SANDBOX.display, "xprop", "-id", str(self.window),
                        "_NET_STARTUP_ID").stdout
        return out.split(" = ", 1)[1].strip().strip('"') if " = " in out else None

    def raise_with(self, token_env, handed=None):
        display = test_program.SANDBOX.display
        root = program.focus_root(display)
        wait_until(lambda: program.focused_window(display) == root, 10, "focus on the root")
        self.second_launch(*([handed] if handed else []), extra_env=token_env)
        wait_until(lambda: program.focused_window(display) == self.window, 30,
                   "the window to take the focus")

    def test_the_startup_id_of_a_second_launch_reaches_the_window(self):
        self.assertIsNone(self.startup_id())
        self.raise_with({})
        self.assertIsNone(self.startup_id())  # no token, nothing to show
        handed = test_program.link("?code=token")
        self.raise_with({"DESKTOP_STARTUP_ID": "kestrova-e2e-1_TIME4242"}, handed)
        self.wait_links(self.page, [handed])
        wait_until(lambda: self.startup_id() == "kestrova-e2e-1_TIME4242", 30, "the startup id")

    def test_the_wayland_token_goes_first_and_a_bad_one_is_dropped(self):
        self.raise_with({"XDG_ACTIVATION_TOKEN": "wayland-token-7",
                         "DESKTOP_STARTUP_ID": "kestrova-e2e-2_TIME1"})
        wait_until(lambda: self.startup_id() == "wayland-token-7", 30, "the startup id")
        self.raise_with({"XDG_ACTIVATION_TOKEN": "two words"})  # comes forward all the same
        self.assertNotEqual(self.startup_id(), "two words")


class Wayland(ProgramTest):
    """The program on a Wayland compositor (weston, headless): it runs there and a second launch
    with a Wayland activation token hands over. Whether the window comes forward cannot be seen:
    this weston offers no activation protocol (xdg-activation) and has no screen to look at; the
    GnomeActivation suite shows it on mutter."""

    SOCKET = "kestrova-wayland"

    def setUp(self):
        super().setUp()
        self.weston = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--socket=" + self.SOCKET,
             "--idle-time=0"],
            env={**self.user.env(), "XDG_RUNTIME_DIR": self.user.runtime},
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(stop_process, self.weston)
        wait_until(lambda: os.path.exists(os.path.join(self.user.runtime, self.SOCKET)), 30,
                   "the compositor's socket")
        self.wayland = {"WAYLAND_DISPLAY": self.SOCKET, "GDK_BACKEND": "wayland"}

    def test_a_second_launch_with_a_wayland_token_hands_its_link_over(self):
        process = self.user.start(extra_env=self.wayland)
        page = self.site_loaded()["page"]
        self.assertEqual(program.find_windows(test_program.SANDBOX.display), [])  # not on X11
        handed = test_program.link("?code=wayland")
        status, _, stderr = self.user.launch_again(
            handed, extra_env={**self.wayland, "XDG_ACTIVATION_TOKEN": "weston-token-1"})
        self.assertEqual(status, 0, stderr)
        self.wait_links(page, [handed])
        self.assertIsNone(process.poll())


def stop_group(process, grace=10):
    """Ends the process group that `process` leads (started with start_new_session)."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            break
        try:
            # The leader is reaped first: a zombie still counts as a member of its group.
            wait_until(lambda: process.poll() is not None and not group_alive(process.pid), grace,
                       "the process group to end")
            break
        except AssertionError:
            continue
    process.wait(grace)


def group_alive(group):
    try:
        os.killpg(group, 0)
        return True
    except ProcessLookupError:
        return False


class GnomeActivation(ProgramTest):
    """The program on GNOME's compositor (mutter, headless, with xdg-activation): another
    application's window has the focus; a second launch with a token that the compositor issued to
    that application brings the window forward, and one without a token leaves the focus where it
    is. The other application is a GTK window that launches as a desktop launcher does
    (wayland_launcher.py); mutter's remote-desktop API gives the headless seat its input."""

    SOCKET = "kestrova-mutter"

    def setUp(self):
        super().setUp()
        bus_file = os.path.join(self.user.root, "mutter-bus")
        self.mutter = subprocess.Popen(
            ["dbus-run-session", "--", "sh", "-c",
             'echo "$DBUS_SESSION_BUS_ADDRESS" > "$0"; exec mutter --headless --wayland --no-x11 '
             '--virtual-monitor 1280x800 --wayland-display "$1"', bus_file, self.SOCKET],
            env={**self.user.env(), "XDG_RUNTIME_DIR": self.user.runtime},
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        # The compositor, its bus and what the bus started share the process group started here.
        self.addCleanup(stop_group, self.mutter)
        wait_until(lambda: os.path.exists(os.path.join(self.user.runtime, self.SOCKET)), 60,
                   "the compositor's socket")
        wait_until(lambda: os.path.exists(bus_file) and open(bus_file).read().strip(), 30,
                   "the compositor's session bus")
        with open(bus_file) as f:
            self.bus = f.read().strip()
        self.wayland = {"WAYLAND_DISPLAY": self.SOCKET, "GDK_BACKEND": "wayland",
                        "DBUS_SESSION_BUS_ADDRESS": self.bus}

    def other_application(self):
        launcher = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "wayland_launcher.py")],
            env={**self.user.env(), **self.wayland}, cwd=self.user.home,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(stop_process, launcher)
        self.launcher = launcher
        self.answers = queue.Queue()
        threading.Thread(target=lambda: [self.answers.put(line.strip()) for line in launcher.stdout]
                         + [self.answers.put(None)], daemon=True).start()
        self.ask_launcher(None, "ready")

    def ask_launcher(self, command, until=None, timeout=60):
        """Sends a command and returns its answer (focus notices are skipped unless asked for)."""
        if command is not None:
            self.launcher.stdin.write(command + "\n")
            self.launcher.stdin.flush()
        while True:
            try:
                line = self.answers.get(timeout=timeout)
            except queue.Empty:
                raise AssertionError("no answer from the other application to %r" % command)
            if line is None:
                raise AssertionError("the other application ended")
            if line.startswith("active ") and until != line:
                continue
            if until is None or line == until:
                return line

    def page_has_focus(self, page):
        return self.run_in(page, "document.hasFocus()")["value"] == "true"

    def test_a_token_the_compositor_issued_brings_the_window_forward_and_none_does_not(self):
        self.user.start(extra_env=self.wayland)
        page = self.site_loaded()["page"]
        self.other_application()
        # The other window is placed by the compositor some time after it says it is ready; a
        # click before that lands elsewhere, so click again until the window holds the focus.
        # Generous: under load (and beside the sanitized build's run) the compositor takes long.
        wait_until(lambda: self.ask_launcher("click", "clicked")
                   and self.ask_launcher("active") == "true", 90, "the other window's focus")
        wait_until(lambda: not self.page_has_focus(page), 30, "the program to lose the focus")

        quiet = test_program.link("?code=no-token")
        status, _, stderr = self.user.launch_again(quiet, extra_env=self.wayland)
        self.assertEqual(status, 0, stderr)
        self.wait_links(page, [quiet])
        self.assertEqual(self.ask_launcher("active"), "true", "a launch without a token took the focus")
        self.assertFalse(self.page_has_focus(page))

        self.ask_launcher("click", "clicked")
        token = self.ask_launcher("token")
        self.assertTrue(token)
        forward = test_program.link("?code=token")
        status, _, stderr = self.user.launch_again(
            forward, extra_env={**self.wayland, "XDG_ACTIVATION_TOKEN": token})
        self.assertEqual(status, 0, stderr)
        self.wait_links(page, [quiet, forward])
        wait_until(lambda: self.ask_launcher("active") == "false", 30,
                   "the other window to lose the focus")
        wait_until(lambda: self.page_has_focus(page), 30, "the program's window to take the focus")
