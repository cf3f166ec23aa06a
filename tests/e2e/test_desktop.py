"""What a desktop program gives its user beyond the page: zoom and print keys, the notification
question and the notifications on the desktop, activation by a later launch. Run through
run_e2e.py (ctest label e2e)."""

import json
import os
import queue
import shutil
import signal
import subprocess
import threading
import time

import program
import test_program
from program import wait_until
from sandbox import OTHER_HOST, SITE_HOSTS, stop_process
from test_program import ProgramTest
from test_windows import popup_title

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE_ENTRY = os.path.join(HERE, "..", "..", "packaging", "linux", "kestrova-poker.desktop")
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


class NotificationService:
    """The stand-in notification service (notification_service.py) on the test's session bus:
    the calls it received, and the player's clicks it makes."""

    def __init__(self, test, bus):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "notification_service.py")],
            env={**test.user.env(), "DBUS_SESSION_BUS_ADDRESS": bus},
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        test.addCleanup(stop_process, self.process)
        self.lines = queue.Queue()
        threading.Thread(target=lambda: [self.lines.put(line) for line in self.process.stdout]
                         + [self.lines.put(None)], daemon=True).start()
        self.calls = []
        self.wait(lambda line: line == "ready", "the service to own its name")

    def wait(self, predicate, what, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError("notification service: timed out waiting for %s; calls: %s"
                                     % (what, self.calls))
            if line is None:
                raise AssertionError("the notification service ended")
            line = line.strip()
            if line.startswith("{"):
                self.calls.append(json.loads(line))
            if predicate(line):
                return line

    def wait_call(self, method, **match):
        """The first call of `method` with these arguments (also one received already)."""
        def found(_line=None):
            return next((c for c in self.calls if c["call"] == method
                         and all(c.get(k) == v for k, v in match.items())), None)
        if not found():
            self.wait(lambda line: found(), "a call of %s %s" % (method, match))
        return found()

    def command(self, text):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def private_session_bus(test):
    """A session bus of the test's own, with no service that it could start: returns its
    address."""
    folder = test.user.root
    config = os.path.join(folder, "bus.conf")
    with open(config, "w") as f:
        f.write(BUS_CONFIG % os.path.join(folder, "bus"))
    daemon = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
                               "--print-address=1"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True)
    test.addCleanup(stop_process, daemon)
    address = daemon.stdout.readline().strip()
    if not address:
        raise AssertionError("dbus-daemon did not start")
    return address


def urgent(display, window):
    """Whether the window asks for attention (the urgency bit of its WM_HINTS)."""
    out = program.x(display, "xprop", "-id", str(window), "WM_HINTS").stdout
    return "urgency" in out.lower()


class Notifications(ProgramTest):
    """The question is seen by the room it takes from the page, and answered with its keys. An
    allowed page's notifications go to the desktop's notification service (a stand-in on a
    session bus of the test's own) under the client's name, icon and desktop entry."""

    def setUp(self):
        super().setUp()
        self.bus = private_session_bus(self)
        self.user.extra_env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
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
        # A notification goes to the desktop's service (none on this bus): nothing breaks.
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

    # -- the notifications themselves ---------------------------------------------------------

    def allow(self, page):
        self.ask(page)
        self.wait_question(page, True)
        keys("alt+a")
        self.wait_answers(page, ["granted"])

    def other_window(self):
        """Another application's window, which takes the focus from the program's."""
        display = test_program.SANDBOX.display
        other = subprocess.Popen(
            ["/usr/bin/python3", "-c",
             "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk;"
             "w = Gtk.Window(title='Other'); w.connect('destroy', Gtk.main_quit); w.show_all();"
             "Gtk.main()"],
            env={**self.user.env(), "DBUS_SESSION_BUS_ADDRESS": self.bus},
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(stop_process, other)
        window = program.wait_window(display, 60, "Other")
        program.x(display, "xdotool", "windowfocus", "--sync", str(window))
        wait_until(lambda: program.focused_window(display) == window, 30, "the other window's focus")
        return window

    def notify(self, page, name, title, options="{}"):
        """Shows a notification that reports its click and close events, kept as window[name]."""
        self.run_in(page, 'var n = new Notification(%s, %s); window[%s] = n;'
                          'n.onclick = function () { __standinReport("notification", '
                          '  {name: %s, event: "click"}); };'
                          'n.onclose = function () { __standinReport("notification", '
                          '  {name: %s, event: "close"}); }; "shown"'
                    % (json.dumps(title), options, json.dumps(name), json.dumps(name),
                       json.dumps(name)))

    def wait_event(self, page, name, event):
        return self.site.wait_for(
            lambda ev: [e for e in ev if e["kind"] == "notification" and e["page"] == page
                        and e["name"] == name and e["event"] == event], 30,
            "the page to hear %s of %s" % (event, name))

    def startup_id(self):
        out = program.x(test_program.SANDBOX.display, "xprop", "-id", str(self.window),
                        "_NET_STARTUP_ID").stdout
        return out.split(" = ", 1)[1].strip().strip('"') if " = " in out else None

    def test_a_notification_comes_from_the_client_and_its_click_brings_the_window_forward(self):
        display = test_program.SANDBOX.display
        service = NotificationService(self, self.bus)
        self.allow(self.page)
        self.other_window()
        self.assertFalse(urgent(display, self.window))

        self.notify(self.page, "turn", "Your turn", '{body: "Table 7: <b>all in</b> & out"}')
        shown = service.wait_call("Notify", summary="Your turn")
        self.assertEqual(shown["app_name"], "Kestrova Poker")
        # A copy run from the build tree goes by the entry it writes for itself.
        self.assertEqual(shown["hints"]["desktop-entry"], test_program.SCHEME)
        width, height, rowstride, alpha, bits, channels, length = shown["hints"]["image-data"]
        self.assertTrue(0 < width <= 128 and 0 < height <= 128, shown["hints"])
        self.assertEqual((alpha, bits, channels), (True, 8, 4))
        self.assertEqual(length, rowstride * height)
        # The page's text is text, also for a service that reads markup.
        self.assertEqual(shown["body"], "Table 7: &lt;b&gt;all in&lt;/b&gt; &amp; out")
        self.assertEqual(shown["actions"][0], "default")
        wait_until(lambda: urgent(display, self.window), 30, "the window to ask for attention")

        service.command("click %d kestrova-e2e-notification_TIME77" % shown["id"])
        wait_until(lambda: program.focused_window(display) == self.window, 30,
                   "the window to take the focus")
        self.wait_event(self.page, "turn", "click")
        self.assertEqual(self.startup_id(), "kestrova-e2e-notification_TIME77")
        wait_until(lambda: not urgent(display, self.window), 30, "the attention to end")
        self.wait_event(self.page, "turn", "close")  # the service closed it after the click

        # Seen while the player is at the window: nothing asks for attention.
        self.notify(self.page, "again", "Still your turn")
        service.wait_call("Notify", summary="Still your turn")
        self.assertFalse(urgent(display, self.window))

    def test_closing_on_either_side_reaches_the_other(self):
        service = NotificationService(self, self.bus)
        self.allow(self.page)
        self.notify(self.page, "first", "Your turn", '{tag: "turn"}')
        first = service.wait_call("Notify", summary="Your turn")
        # The same tag: the engine closes the first one, which leaves the desktop.
        self.notify(self.page, "second", "Your turn again", '{tag: "turn"}')
        second = service.wait_call("Notify", summary="Your turn again")
        service.wait_call("CloseNotification", id=first["id"])

        self.run_in(self.page, 'window["second"].close(), "closed"')
        service.wait_call("CloseNotification", id=second["id"])

        self.notify(self.page, "third", "Blinds up")
        third = service.wait_call("Notify", summary="Blinds up")
        service.command("dismiss %d" % third["id"])
        self.wait_event(self.page, "third", "close")
        self.assertEqual([c["id"] for c in service.calls if c["call"] == "CloseNotification"],
                         [first["id"], second["id"]])

    def test_a_popup_of_the_allowed_site_notifies_the_same_way_and_its_click_raises_it(self):
        display = test_program.SANDBOX.display
        service = NotificationService(self, self.bus)
        self.allow(self.page)
        self.run_in(self.page, 'addEventListener("click", function () {'
                               '  window.open("https://%s/popup"); }, {once: true}), "armed"'
                    % SITE_HOSTS[0])
        program.click(display, self.window, 0.5, 0.5)
        popup = self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded" and e["opener"]
                             and "/popup" in e["href"]), None), 30, "the popup")["page"]
        popup_window = program.wait_window(display, 30, title=popup_title(SITE_HOSTS[0]))
        self.other_window()
        self.notify(popup, "popup", "From the popup")
        shown = service.wait_call("Notify", summary="From the popup")
        self.assertEqual(shown["app_name"], "Kestrova Poker")
        self.assertEqual(shown["hints"]["desktop-entry"], test_program.SCHEME)
        wait_until(lambda: urgent(display, popup_window), 30, "the popup to ask for attention")
        service.command("click %d" % shown["id"])
        wait_until(lambda: program.focused_window(display) == popup_window, 30,
                   "the popup to take the focus")
        self.wait_event(popup, "popup", "click")
        # The popup goes: what it showed leaves the desktop with it.
        self.notify(popup, "left", "Left behind")
        left = service.wait_call("Notify", summary="Left behind")
        self.leave(popup, "window.close()")
        service.wait_call("CloseNotification", id=left["id"])

    def test_another_client_on_the_bus_can_neither_click_nor_close(self):
        service = NotificationService(self, self.bus)
        self.allow(self.page)
        self.notify(self.page, "turn", "Your turn")
        shown = service.wait_call("Notify", summary="Your turn")
        # The service's signals, sent straight to the client by somebody else.
        for signal, value in (("ActivationToken", "'forged-token'"), ("ActionInvoked", "'default'"),
                              ("NotificationClosed", "uint32 2")):
            forged = subprocess.run(
                ["gdbus", "emit", "--session", "--dest", shown["sender"],
                 "--object-path", "/org/freedesktop/Notifications",
                 "--signal", "org.freedesktop.Notifications." + signal,
                 "uint32 %d" % shown["id"], value],
                env={**self.user.env(), "DBUS_SESSION_BUS_ADDRESS": self.bus},
                capture_output=True, text=True, timeout=30)
            self.assertEqual(forged.returncode, 0, forged.stderr)
        # The service's own click, after the forged signals on the same bus.
        service.command("click %d kestrova-e2e-real_TIME9" % shown["id"])
        self.wait_event(self.page, "turn", "close")
        self.wait_event(self.page, "turn", "click")
        # The page's reports travel apart and may arrive in either order.
        self.assertEqual(sorted(e["event"] for e in self.site.of_kind("notification", page=self.page)),
                         ["click", "close"])
        wait_until(lambda: self.startup_id() == "kestrova-e2e-real_TIME9", 30, "the service's token")

    def test_a_notification_before_the_service_starts_is_lost_and_a_later_one_shows(self):
        # The bus's own answers, to see the client learn that nobody serves the name.
        monitor = subprocess.Popen(["dbus-monitor", "--address", self.bus, "type='error'"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(stop_process, monitor)
        errors = []
        threading.Thread(target=lambda: [errors.append(line) for line in monitor.stdout],
                         daemon=True).start()
        # A monitor loses its own name as it starts to watch.
        wait_until(lambda: any("member=NameLost" in line for line in errors), 30, "the monitor")
        self.allow(self.page)
        self.notify(self.page, "early", "Nobody listens")
        wait_until(lambda: any("org.freedesktop.Notifications was not provided" in line
                               for line in errors), 30, "the bus to say nobody serves the name")
        self.assert_still_on(self.page)
        service = NotificationService(self, self.bus)
        self.notify(self.page, "later", "Your turn")
        service.wait_call("Notify", summary="Your turn")
        self.assertEqual([c["summary"] for c in service.calls if c["call"] == "Notify"],
                         ["Your turn"])

    def test_a_restarted_service_reaches_the_right_notification(self):
        service = NotificationService(self, self.bus)
        self.allow(self.page)
        self.notify(self.page, "before", "Before the restart")
        before = service.wait_call("Notify", summary="Before the restart")
        stop_process(service.process)  # its notifications go with it, unannounced
        service = NotificationService(self, self.bus)
        self.notify(self.page, "after", "After the restart")
        after = service.wait_call("Notify", summary="After the restart")
        self.assertEqual(after["id"], before["id"])  # the new service counts from 1 again
        self.wait_event(self.page, "before", "close")
        service.command("click %d" % after["id"])
        self.wait_event(self.page, "after", "click")
        self.assertEqual([e["name"] for e in self.site.of_kind("notification", page=self.page)
                          if e["event"] == "click"], ["after"])

    def restart(self, **env):
        """The program started afresh with these environment variables; returns its play page."""
        stop_process(self.process)
        self.user.extra_env.update(env)
        self.site.reset()
        self.start()
        page = self.site_loaded()["page"]
        display = test_program.SANDBOX.display
        program.x(display, "xdotool", "windowfocus", "--sync", str(self.window))
        wait_until(lambda: program.focused_window(display) == self.window, 30, "the focus")
        return page

    def test_without_a_session_bus_nothing_shows_and_nothing_breaks(self):
        page = self.restart(DBUS_SESSION_BUS_ADDRESS="unix:path=" +
                            os.path.join(self.user.root, "no-bus"))
        self.allow(page)
        self.notify(page, "first", "Your turn")
        self.notify(page, "second", "Still your turn")
        self.assert_still_on(page)
        self.assertIsNone(self.process.poll())

    def test_an_installed_program_names_the_packages_desktop_entry(self):
        system = os.path.join(self.user.root, "system")
        bin_folder = os.path.join(self.user.root, "bin")
        os.makedirs(os.path.join(system, "applications"))
        os.makedirs(bin_folder)
        shutil.copy(PACKAGE_ENTRY, os.path.join(system, "applications"))
        os.symlink(os.path.realpath(test_program.PROGRAM), os.path.join(bin_folder, "kestrova-poker"))
        page = self.restart(XDG_DATA_DIRS=system + ":/usr/local/share:/usr/share",
                            PATH=bin_folder + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
        service = NotificationService(self, self.bus)
        self.allow(page)
        self.notify(page, "turn", "Your turn")
        shown = service.wait_call("Notify", summary="Your turn")
        self.assertEqual(shown["hints"]["desktop-entry"], "kestrova-poker")
        self.assertEqual(shown["app_name"], "Kestrova Poker")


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
