"""The real program under Xvfb against the stand-in site, over real HTTPS, in a private
network namespace. Run through run_e2e.py (ctest label e2e)."""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.parse

import program
import screen
import x11_close
from program import Session, wait_until
from sandbox import SITE_HOSTS, OTHER_HOST
from standin_site import StandIn

PROGRAM = None      # set by run_e2e.py
SANDBOX = None
ARTIFACTS = None    # where screenshots are kept

SCHEME = "vod.iruvozirarovo.zazuv"
SANDBOX_OFF = "without the sandbox"  # what the program says where it cannot isolate pages
PLAY_PATH = "/play"
PLAY_QUERY = "utm_source=windows_app"
DESKTOP_MARKER = '{"platform":"linux","version":"1.0.0"}'
GOLD = "#f5c542"
TEAL = "#0abab5"
ICON_CSS_PX = 96


def link(suffix=""):
    return SCHEME + "://auth-callback" + suffix


class ProgramTest(unittest.TestCase):
    """A fresh user, a fresh stand-in record, the program stopped afterwards."""

    online = True

    def setUp(self):
        self.site_server = StandIn(SANDBOX.cert, SANDBOX.key)
        self.site = self.site_server.site
        if self.online:
            self.site_server.start()
        SANDBOX.set_online(self.online)
        self.user = Session(PROGRAM, SANDBOX.display)
        self.addCleanup(self.user.close)
        self.addCleanup(self._ran_sandboxed)
        self.addCleanup(self._keep_stderr)
        self.addCleanup(self.site_server.stop)

    def _keep_stderr(self):
        """The program's standard error, kept beside the screenshots for a failing run."""
        for i, process in enumerate(self.user.processes):
            source = os.path.join(self.user.root, "stderr-%d.txt" % i)
            if os.path.exists(source):
                shutil.copy(source, os.path.join(ARTIFACTS, "%s-%d.stderr.txt" % (self.id(), i)))

    def _ran_sandboxed(self):
        """Every suite runs the site's pages in the engine's sandbox: a program that said it ran
        them without it fails the test."""
        for i in range(len(self.user.processes)):
            path = os.path.join(self.user.root, "stderr-%d.txt" % i)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    self.assertNotIn(SANDBOX_OFF, f.read(), "the pages ran without the sandbox")

    # -- helpers --------------------------------------------------------------------------------

    def start(self, *args):
        self.process = self.user.start(*args)
        self.window = program.wait_window(SANDBOX.display, pid=self.process.pid)
        return self.process

    def site_loaded(self, timeout=60):
        """The report of the play page in the main window."""
        return self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded" and e["host"] == SITE_HOSTS[0]
                             and "/play?" in e["href"] and not e["opener"]), None),
            timeout, "the play page to load")

    def links_seen(self, page):
        events = [e for e in self.site.of_kind("link-event") if e["page"] == page]
        return events[-1]["links"] if events else []

    def wait_links(self, page, expected, timeout=30):
        return self.site.wait_for(
            lambda ev: [e for e in ev if e["kind"] == "link-event" and e["page"] == page
                        and e["links"] == expected],
            timeout, "links %s in the page" % expected)

    def run_in(self, page, source, timeout=30):
        """Runs a script in a page of the stand-in and returns its report."""
        command = self.site.run(page, source)
        return self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "result" and e["page"] == page
                             and e.get("command") == command), None),
            timeout, "the result of " + source)

    def leave(self, page, source):
        """Runs a script that takes the page away: no result comes back from it."""
        self.site.run(page, source)

    def assert_still_on(self, page):
        """The page still answers, so the main window did not leave it."""
        self.assertEqual(self.run_in(page, "location.href").get("value"),
                         next(e["href"] for e in self.site.of_kind("loaded", page=page)))

    def second_launch(self, *args, extra_env=None):
        status, seconds, stderr = self.user.launch_again(*args, extra_env=extra_env)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(len(program.find_windows(SANDBOX.display)), 1,
                         "a second launch must not show a window")
        return seconds


class OfflineStart(ProgramTest):
    online = False

    def test_notice_then_the_site_once_the_machine_is_online(self):
        self.start()
        shot = os.path.join(ARTIFACTS, "offline-notice.png")

        def notice_shown():
            program.screenshot(SANDBOX.display, shot)
            image = screen.load_rgb(shot, program.window_geometry(SANDBOX.display, self.window))
            gold, teal = screen.bounding_box(image, GOLD), screen.bounding_box(image, TEAL)
            # The icon carries both colours: the title's gold lies below it, and no teal (the
            # spinner) does.
            return gold and teal and gold[3] > teal[3] + 4 and teal[3] - teal[1] < ICON_CSS_PX

        wait_until(notice_shown, 60, "the offline notice", interval=0.5)
        print("screenshot of the offline notice: " + shot)
        self.assertEqual(self.site.of_kind("request"), [])

        self.site_server.start()
        SANDBOX.set_online(True)  # the engine fires "online"; the page probes again
        page = self.site_loaded()
        probes = [e for e in self.site.of_kind("request") if e["path"] == "/site.webmanifest"]
        self.assertEqual(len(probes), 1)
        self.assertEqual(page["desktop"], DESKTOP_MARKER)


class OnlineStart(ProgramTest):

    def test_one_probe_then_the_play_address_with_the_desktop_marker(self):
        self.start()
        page = self.site_loaded()
        requests = [e for e in self.site.of_kind("request") if e["path"] != "/favicon.ico"]
        self.assertEqual([(e["host"], e["target"]) for e in requests[:2]],
                         [(SITE_HOSTS[0], "/site.webmanifest"),
                          (SITE_HOSTS[0], PLAY_PATH + "?" + PLAY_QUERY)])
        self.assertEqual(len([e for e in requests if e["path"] == "/site.webmanifest"]), 1)
        self.assertEqual(page["desktop"], DESKTOP_MARKER)
        self.assertEqual(page["links"], [])

    def test_registration_files_name_this_executable(self):
        self.start()
        self.site_loaded()
        desktop_id = SCHEME + ".desktop"
        with open(os.path.join(self.user.data, "applications", desktop_id)) as f:
            self.assertEqual(f.read(),
                             "[Desktop Entry]\nType=Application\nName=Kestrova Poker\n"
                             "Exec=%s %%u\nTerminal=false\nNoDisplay=true\n"
                             "MimeType=x-scheme-handler/%s;\n" % (os.path.realpath(PROGRAM), SCHEME))
        with open(os.path.join(self.user.config, "mimeapps.list")) as f:
            self.assertEqual(f.read(),
                             _expected_mimeapps(self.user.mimeapps_before, SCHEME, desktop_id))

    def test_the_window_is_centred_with_its_size_minimum_and_icon(self):
        self.start()
        self.site_loaded()
        self.assertEqual(program.window_geometry(SANDBOX.display, self.window), (160, 100, 1280, 800))
        hints = program.x(SANDBOX.display, "xprop", "-id", str(self.window), "WM_NORMAL_HINTS",
                          "_NET_WM_ICON").stdout
        self.assertIn("program specified minimum size: 360 by 560", hints)
        self.assertIn("Icon (192 x 192)", hints)  # the start page's icon.png

    def test_without_a_display_one_line_on_standard_error_then_abort(self):
        env = self.user.env()
        del env["DISPLAY"]
        result = subprocess.run([PROGRAM], env=env, cwd=self.user.home, capture_output=True,
                                timeout=60)
        self.assertEqual(result.returncode, -signal.SIGABRT)
        self.assertEqual(result.stderr.decode(),
                         "Kestrova Poker could not start: event loop: cannot open the display "
                         "(DISPLAY is not set)\n")
        self.assertEqual(program.find_windows(SANDBOX.display), [])

    def test_without_its_page_extension_the_program_does_not_start(self):
        # Copies of the program whose web-process extension is missing, or is no module the engine
        # can load: no window shows a web page unfiltered or without its bridge.
        module = os.path.join("web-process", "libkestrova-web-process.so")
        for case, expected in (
                (None, "error while running the setup hook: window 'main': the page extension "
                       "is missing: {copy}/" + module + "\n"),
                (b"not a module", "Kestrova Poker could not start: the page extension did not "
                                  "load in the page's process\n")):
            with self.subTest(broken=case is not None):
                copy = tempfile.mkdtemp(dir=self.user.home)
                for name in ("kestrova-poker", "libkestrova-shell-gtk.so"):
                    shutil.copy2(os.path.join(os.path.dirname(PROGRAM), name), copy)
                if case is not None:
                    os.makedirs(os.path.join(copy, "web-process"))
                    with open(os.path.join(copy, module), "wb") as f:
                        f.write(case)
                result = subprocess.run([os.path.join(copy, "kestrova-poker")],
                                        env=self.user.env(), cwd=self.user.home,
                                        capture_output=True, timeout=60)
                self.assertEqual(result.returncode, -signal.SIGABRT)
                self.assertTrue(result.stderr.decode().endswith(expected.format(copy=copy)),
                                result.stderr.decode())
                self.assertEqual(program.find_windows(SANDBOX.display), [])
                self.assertEqual([e for e in self.site.of_kind("request")
                                  if e["path"] != "/site.webmanifest"], [])

    def test_closing_the_last_window_ends_the_process_with_status_0(self):
        self.start()
        self.site_loaded()
        socket = os.path.join(self.user.runtime, SCHEME + "-sic")
        self.assertTrue(os.path.exists(socket))
        x11_close.request_close(SANDBOX.display, self.window)
        self.assertEqual(self.process.wait(30), 0)
        self.assertFalse(os.path.exists(socket))
        # The next start is a first instance again, not a hand-over to nobody.
        self.start()
        self.site_loaded()

    def test_a_crashed_instance_leaves_nothing_that_blocks_the_next_start(self):
        crashed = self.start()
        self.site_loaded()
        crashed.kill()
        crashed.wait(30)
        self.assertTrue(os.path.exists(os.path.join(self.user.runtime, SCHEME + "-sic")))
        wait_until(lambda: not program.find_windows(SANDBOX.display), 30, "the window to go")
        self.site.reset()
        self.start()
        page = self.site_loaded()["page"]
        handed = link("?after=crash")
        self.second_launch(handed)
        self.wait_links(page, [handed])

    def test_page_calls_are_refused_and_open_nothing(self):
        self.start()
        page = self.site_loaded()["page"]
        result = self.run_in(page, 'window.webkit.messageHandlers.kestrova.postMessage('
                                   '{cmd: "opener|open_url", url: "https://%s/cc"})' % OTHER_HOST)
        self.assertIn("error", result)
        self.assertNotIn("value", result)
        # A barrier: a hand-out made afterwards arrives, the refused call's address never does.
        # (The navigation to hand out stops the page's loads under way, its report among them.)
        self.leave(page, 'location.href = "mailto:"')
        self.user.wait_opened("mailto:")
        self.assertNotIn("https://%s/cc" % OTHER_HOST, self.user.opened())
        self.assert_still_on(page)

    def site_page_with_a_frame(self):
        """The program on a site page with a frame of another host: (the page, the frame's
        report)."""
        self.start()
        page = self.site_loaded()["page"]
        self.leave(page, 'location.href = "/frames"')
        main = self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded" and "/frames" in e["href"]),
                            None), 30, "the page with frames")["page"]
        frame = self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded" and e["host"] == OTHER_HOST),
                            None), 30, "the frame of " + OTHER_HOST)
        return main, frame

    def test_a_page_call_is_judged_by_the_calling_frames_own_origin(self):
        main, frame = self.site_page_with_a_frame()
        frame = frame["page"]
        call = 'window.webkit.messageHandlers.kestrova.postMessage({cmd: "opener|open_url"})'
        self.assertEqual(self.run_in(frame, call).get("error"),
                         "command not allowed (origin https://%s)" % OTHER_HOST)
        self.assertEqual(self.run_in(main, call).get("error"),
                         "command not allowed (origin https://%s)" % SITE_HOSTS[0])
        # The channel of a frame's earlier document speaks for none: not for the document that
        # replaced it.
        kept = self.run_in(main, """(async function () {
          var f = document.createElement("iframe");
          f.src = "/child";
          document.body.appendChild(f);
          await new Promise(function (r) { f.onload = r; });
          var kept = f.contentWindow.webkit.messageHandlers.kestrova;
          f.src = "https://%s/elsewhere";
          await new Promise(function (r) { f.onload = r; });
          try { await kept.postMessage("opener|open_url"); return "resolved"; }
          catch (e) { return e.message; }
        })()""" % OTHER_HOST)
        self.assertEqual(kept.get("value"), "command not allowed")
        # The frame's new document speaks for itself, not for the one it replaced.
        elsewhere = self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded" and "/elsewhere" in e["href"]),
                            None), 30, "the frame's new document")["page"]
        self.assertEqual(self.run_in(elsewhere, call).get("error"),
                         "command not allowed (origin https://%s)" % OTHER_HOST)

    def test_a_sandboxed_frame_at_a_site_address_calls_with_no_origin(self):
        self.start()
        page = self.site_loaded()["page"]
        self.run_in(page, """
          addEventListener("message", function (e) {
            window.__standinReport("relayed", {text: String(e.data)}); });
          [["plain", null], ["sandboxed", "allow-scripts"]].forEach(function (frame) {
            var f = document.createElement("iframe");
            f.name = frame[0];
            if (frame[1]) f.sandbox = frame[1];
            f.src = "/calls-up";
            document.body.appendChild(f);
          }); "added"
        """)
        answers = self.site.wait_for(
            lambda ev: (lambda texts: len(texts) == 2 and texts)(
                sorted(e["text"] for e in ev if e["kind"] == "relayed")),
            30, "both frames' answers")
        self.assertEqual(answers, [
            "plain: command not allowed (origin https://%s)" % SITE_HOSTS[0],
            "sandboxed: command not allowed (origin null)"])

    def test_a_frame_on_its_way_to_a_site_page_still_calls_as_its_own_document(self):
        # The engine names a frame by the address it is loading from the moment that load starts,
        # while the frame's own document, of another host, still runs and may call.
        main, frame = self.site_page_with_a_frame()
        # The frame's loads stop as its navigation starts: it answers through the site page.
        self.run_in(main, 'addEventListener("message", function (e) { '
                          'window.__standinReport("relayed", {text: String(e.data)}); }); "ok"')
        self.site.held_gate.clear()
        self.leave(frame["page"], """
          var kestrova = window.webkit.messageHandlers.kestrova;
          setInterval(function () {
            kestrova.postMessage("opener|open_url").then(
              function () { parent.postMessage("resolved", "*"); },
              function (e) { parent.postMessage(location.href + " " + e.message, "*"); });
          }, 200);
          location.href = "https://%s/held";
        """ % SITE_HOSTS[0])

        def answered_while_held(events):
            held = next((i for i, e in enumerate(events) if e.get("path") == "/held"), None)
            return held is not None and [e["text"] for e in events[held:]
                                         if e["kind"] == "relayed"][:3]
        answers = self.site.wait_for(answered_while_held, 30, "calls while the frame's load waits")
        self.assertEqual(set(answers), {"%s command not allowed (origin https://%s)"
                                        % (frame["href"], OTHER_HOST)})


class Links(ProgramTest):

    def test_cold_start_link_is_delivered_once_after_the_site_loaded(self):
        first = link("?code=cold")
        self.start(first)
        page = self.site_loaded()
        self.assertEqual(page["links"], [])  # queued until the load finished
        self.wait_links(page["page"], [first])
        second = link("?code=after")
        self.second_launch(second)
        self.wait_links(page["page"], [first, second])

    def test_second_launch_delivers_at_once_and_raises_the_window(self):
        self.start()
        page = self.site_loaded()["page"]
        root = program.focus_root(SANDBOX.display)
        wait_until(lambda: program.focused_window(SANDBOX.display) == root, 10, "focus on the root")
        handed = link("?code=running&state=%22q%22")
        self.second_launch(handed)
        self.wait_links(page, [handed])
        wait_until(lambda: program.focused_window(SANDBOX.display) not in (None, root), 30,
                   "the window to take the focus")
        self.assertEqual(program.find_windows(SANDBOX.display), [self.window])

    def test_a_launch_against_a_hung_instance_tells_the_player_and_ends_non_zero(self):
        self.start()
        page = self.site_loaded()["page"]
        os.kill(self.process.pid, signal.SIGSTOP)
        self.addCleanup(lambda: os.kill(self.process.pid, signal.SIGCONT))
        lost = link("?code=while-hung")
        stderr_path = os.path.join(self.user.root, "while-hung.stderr")
        with open(stderr_path, "wb") as stderr:
            launcher = subprocess.Popen([PROGRAM, lost], env=self.user.env(), cwd=self.user.home,
                                        stdout=subprocess.DEVNULL, stderr=stderr)
        self.addCleanup(launcher.kill)
        # Once the instance has not answered in time, a dialog of the launch's own says so.
        told = program.wait_window(SANDBOX.display, timeout=60, pid=launcher.pid)
        x11_close.request_close(SANDBOX.display, told)
        status = launcher.wait(30)
        with open(stderr_path) as f:
            self.assertEqual(f.read(), "Kestrova Poker: The program is already running but could "
                             "not be reached, so this launch and any link in it were not passed "
                             "on. Please try again.\n")
        self.assertEqual(status, 75)
        # Running again, the instance does not deliver the link the player was told was lost.
        os.kill(self.process.pid, signal.SIGCONT)
        handed = link("?code=after")
        self.second_launch(handed)
        self.wait_links(page, [handed])

    def test_second_launches_during_the_probe_are_queued_in_order(self):
        self.site.probe_gate.clear()
        self.start()
        self.site.wait_for(lambda ev: [e for e in ev if e.get("path") == "/site.webmanifest"],
                           60, "the probe")
        a, b = link("?code=A"), link("/path?code=B")
        self.second_launch(a)
        self.second_launch(b)
        self.site.probe_gate.set()
        page = self.site_loaded()["page"]
        self.wait_links(page, [a, b])

    def test_a_launch_beyond_sixteen_idle_connections_still_delivers(self):
        self.start()
        page = self.site_loaded()["page"]
        path = os.path.join(self.user.runtime, SCHEME + "-sic")

        def connect():
            connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            connection.settimeout(30)
            connection.connect(path)
            self.addCleanup(connection.close)
            return connection

        idle = [connect() for _ in range(16)]
        # Every slot is held: one more connection is told "busy" instead of being dropped.
        self.assertEqual(connect().recv(1), b"\x16")
        handed = link("?code=beyond-the-cap")
        stderr_path = os.path.join(self.user.root, "beyond-the-cap.stderr")
        with open(stderr_path, "wb") as stderr:
            launcher = subprocess.Popen([PROGRAM, handed], env=self.user.env(), cwd=self.user.home,
                                        stdout=subprocess.DEVNULL, stderr=stderr)
        self.addCleanup(launcher.kill)
        # Refused at first, it pauses before trying again. (Had the idle connections timed out
        # meanwhile on a slow machine, it has got through already.)
        wait_until(lambda: launcher.poll() is not None or _is_sleeping(launcher.pid), 30,
                   "the launch to be told busy")
        idle[0].close()  # a slot frees: the next try gets through
        status = launcher.wait(30)
        with open(stderr_path) as f:
            self.assertEqual(status, 0, f.read())
        self.wait_links(page, [handed])

    def test_filtered_links_never_reach_the_page(self):
        self.start()
        page = self.site_loaded()["page"]
        too_long = link("?x=" + "a" * (4097 - len(link("?x="))))
        longest = link("?x=" + "b" * (4096 - len(link("?x="))))
        self.assertEqual((len(too_long), len(longest)), (4097, 4096))
        for args in ([SCHEME + "://login?code=1"], [too_long], ["https://%s/x" % OTHER_HOST],
                     [link("?two"), link("?args")]):
            self.second_launch(*args)
        self.second_launch(longest)  # accepted: it arrives after everything above was handled
        self.wait_links(page, [longest])


class Policy(ProgramTest):

    def setUp(self):
        super().setUp()
        self.start()
        self.page = self.site_loaded()["page"]

    def test_another_https_host_is_handed_out_exactly_as_serialised(self):
        self.leave(self.page, 'location.href = "HTTPS://WWW.Example-Other.test/a b?q=1 2#f"')
        self.user.wait_opened("https://%s/a%%20b?q=1%%202#f" % OTHER_HOST)
        self.assert_still_on(self.page)
        self.assertEqual([e for e in self.site.of_kind("request") if e["host"] == OTHER_HOST], [])

    def test_the_sites_redirect_to_another_host_is_handed_out_before_it_is_requested(self):
        target = "https://%s/after-redirect?q=1" % OTHER_HOST
        self.leave(self.page, 'location.href = "/redirect?to=" + encodeURIComponent("%s")' % target)
        self.user.wait_opened(target)
        self.assert_still_on(self.page)
        self.assertEqual(self.user.opened(), [target])
        self.assertEqual([e for e in self.site.of_kind("request") if e["host"] == OTHER_HOST], [])

    def test_mail_is_handed_out_and_file_and_ftp_open_nothing(self):
        for address in ("file:///etc/hostname", "ftp://%s/f" % OTHER_HOST):
            self.run_in(self.page, 'location.href = "%s"' % address)
        self.leave(self.page, 'location.href = "mailto:someone@example.test"')
        self.user.wait_opened("mailto:someone@example.test")
        self.assertEqual(self.user.opened(), ["mailto:someone@example.test"])
        self.assert_still_on(self.page)

    def test_window_open_without_a_click_opens_nothing_of_the_site_or_of_another_host(self):
        # A script alone gets no window (a click does: the blank-target and popup tests).
        opened = self.run_in(self.page, 'String(window.open("https://%s/page?name=popup"))'
                             % SITE_HOSTS[1])
        self.assertEqual(opened.get("value"), "null")
        self.run_in(self.page, 'window.open("https://%s/popup"), "asked"' % OTHER_HOST)
        self.leave(self.page, 'location.href = "mailto:barrier@example.test"')
        self.user.wait_opened("mailto:barrier@example.test")
        self.assertEqual(self.user.opened(), ["mailto:barrier@example.test"])
        self.assertEqual([e for e in self.site.of_kind("request") if e["host"] == OTHER_HOST], [])
        self.assertEqual([e for e in self.site.of_kind("loaded") if e["opener"]], [])

    def test_a_payment_host_loads_in_the_main_window(self):
        self.leave(self.page, 'location.href = "https://www.paypal.com/checkoutnow?token=1"')
        paypal = self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded" and e["host"] == "www.paypal.com"),
                            None), 30, "the payment page")
        self.assertEqual(paypal["desktop"], DESKTOP_MARKER)
        self.assertFalse(paypal["opener"])
        self.assertEqual(self.user.opened(), [])

    def test_a_blank_target_click_to_another_host_is_handed_out(self):
        target = "https://%s/clicked?via=blank" % OTHER_HOST
        self.leave(self.page, 'location.href = "/blank-link?to=" + encodeURIComponent("%s")' % target)
        page = self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded" and "/blank-link" in e["href"]),
                            None), 30, "the page with the link")["page"]
        program.click(SANDBOX.display, self.window, 0.5, 0.5)
        self.user.wait_opened(target)
        self.assert_still_on(page)


# Another local user: holds the lock and listens in a shared folder, keeps whatever reaches it and
# pretends to have taken it.
ATTACKER = r"""
import fcntl, os, socket, sys, time
folder, identifier, log = sys.argv[1:4]
lock = os.open(os.path.join(folder, identifier + "-sim"), os.O_RDWR | os.O_CREAT, 0o666)
fcntl.flock(lock, fcntl.LOCK_EX)
path = os.path.join(folder, identifier + "-sic")
server = socket.socket(socket.AF_UNIX)
server.bind(path)
os.chmod(path, 0o777)
server.listen(8)
server.settimeout(0.5)
open(log + ".ready", "w").close()
deadline = time.time() + 300
while time.time() < deadline:
    try:
        connection, _ = server.accept()
    except socket.timeout:
        continue
    connection.settimeout(5)
    data = b""
    try:
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                break
            data += chunk
        connection.send(b"\x06")
    except OSError:
        pass
    connection.close()
    with open(log, "ab") as f:
        f.write(data + b"\n")
"""
ATTACKER_UID = 4242


class Hostile(ProgramTest):
    """Frames of other hosts and schemes, a broken network, another local user."""

    def frames_page(self, *frames, to="https://%s/clicked" % OTHER_HOST):
        """The site page with frames; returns the reports of the main page and the click frame."""
        self.start()
        page = self.site_loaded()["page"]
        query = "&".join(["to=" + urllib.parse.quote(to, safe="")] +
                         ["frame=" + urllib.parse.quote(f, safe="") for f in frames])
        self.leave(page, 'location.href = "/frames?%s"' % query)
        main = self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded" and "/frames?" in e["href"]),
                            None), 30, "the page with frames")
        inner = self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded" and e["host"] == OTHER_HOST),
                            None), 30, "the other host's frame")
        return main["page"], inner["page"]

    def barrier(self, page):
        """A hand-out by the main frame made last: once it has arrived, anything handed out before
        it would have arrived too."""
        self.leave(page, 'location.href = "mailto:barrier@example.test"')
        self.user.wait_opened("mailto:barrier@example.test")

    def key(self, name):
        program.x(SANDBOX.display, "xdotool", "windowfocus", "--sync", str(self.window))
        program.x(SANDBOX.display, "xdotool", "key", name)

    def test_frames_load_web_pages_and_hand_nothing_out(self):
        redirected = "https://%s/redirected-frame" % OTHER_HOST
        main, inner = self.frames_page("mailto:x@example.test?attach=/etc/passwd", "tel:+15550100",
                                       "file:///etc/hostname",
                                       "https://%s/redirect?to=%s" % (
                                           SITE_HOSTS[0], urllib.parse.quote(redirected, safe="")))
        # A frame the site redirects to another host loads there.
        self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded"
                             and e["href"] == redirected), None), 30, "the redirected frame")
        # A frame's window.open without a click opens nothing either, nor does its navigation of
        # the whole window to another host.
        self.run_in(inner, 'window.open("https://%s/from-frame"), "asked"' % OTHER_HOST)
        self.run_in(inner, 'try { top.location.href = "https://%s/top-from-frame" } catch (e) {}; '
                           '"asked"' % OTHER_HOST)
        self.barrier(main)
        self.assertEqual(self.user.opened(), ["mailto:barrier@example.test"])
        self.assert_still_on(main)

    def test_the_bridge_runs_in_the_main_frame_only(self):
        """A frame, even one of the site, never sees the desktop marker or receives links."""
        main, inner = self.frames_page("https://%s/framed-site-page" % SITE_HOSTS[0])
        framed = self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded"
                             and "/framed-site-page" in e["href"]), None),
            30, "the site page in a frame")
        self.assertEqual(self.site.of_kind("loaded", page=main)[0]["desktop"], DESKTOP_MARKER)
        self.assertIsNone(framed["desktop"])
        self.assertIsNone(self.site.of_kind("loaded", page=inner)[0]["desktop"])

    def test_a_click_in_a_frame_on_a_blank_target_link_is_handed_out_once(self):
        target = "https://%s/clicked-in-frame?x=1" % OTHER_HOST
        main, _ = self.frames_page(to=target)
        program.click(SANDBOX.display, self.window, 0.5, 0.3)
        self.user.wait_opened(target)
        self.barrier(main)
        self.assertEqual(self.user.opened(), [target, "mailto:barrier@example.test"])

    def test_a_download_asks_where_and_cancelling_saves_nothing(self):
        main, _ = self.frames_page()
        # The main frame's own navigation to a file of the site: an attachment is a file to save
        # whatever its type, also one the engine could show in place of the page.
        for kind in ("application/octet-stream", "text/csv", "application/pdf"):
            with self.subTest(kind):
                self.leave(main, 'location.href = "/download?type=%s"' % urllib.parse.quote(kind))
                dialog = program.wait_window(SANDBOX.display, 60, title="Save File")
                program.x(SANDBOX.display, "xdotool", "windowfocus", "--sync", str(dialog))
                program.x(SANDBOX.display, "xdotool", "key", "Escape")
                wait_until(lambda: not program.find_windows(SANDBOX.display, "Save File"), 30,
                           "the save dialog to close")
                self.assert_still_on(main)
        planted = [os.path.join(d, f) for d, _, files in os.walk(self.user.root)
                   for f in files if f.startswith("planted")]
        self.assertEqual(planted, [])

    def test_a_download_that_fails_after_its_question_says_so(self):
        main, _ = self.frames_page()
        self.leave(main, 'location.href = "/download?broken=1&name=hands.csv&type=text/csv"')
        chooser = program.wait_window(SANDBOX.display, 60, title="Save File")
        program.x(SANDBOX.display, "xdotool", "windowfocus", "--sync", str(chooser))
        program.x(SANDBOX.display, "xdotool", "key", "Return")
        # One line in a window of its own once the chooser has gone.
        wait_until(lambda: [w for w in program.find_windows(SANDBOX.display, "Save File")
                            if w != chooser], 60, "the line about the failed download")
        self.assert_still_on(main)

    def test_a_broken_play_page_keeps_the_link_until_the_error_page_loads_it_again(self):
        # The error page in place of the broken page tries the address again by itself.
        self.site.broken["/play"] = 1
        handed = link("?code=after-error")
        self.start(handed)
        page = self.site_loaded(timeout=120)
        self.assertEqual(len([e for e in self.site.of_kind("request")
                              if e["path"] == PLAY_PATH]), 2)
        self.assertEqual(page["links"], [])
        self.wait_links(page["page"], [handed])
        later = link("?code=later")
        self.second_launch(later)
        self.wait_links(page["page"], [handed, later])  # the first arrived once

    def test_a_link_on_the_way_to_a_payment_page_waits_for_the_way_back(self):
        self.start()
        page = self.site_loaded()["page"]
        self.site.payment_gate.clear()
        self.leave(page, 'location.href = "https://www.paypal.com/checkoutnow?token=2"')
        self.site.wait_for(lambda ev: [e for e in ev if e["kind"] == "request"
                                       and e["host"] == "www.paypal.com"], 30, "the payment request")
        handed = link("?code=on-the-way")
        self.second_launch(handed)
        self.site.payment_gate.set()
        paypal = self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded" and e["host"] == "www.paypal.com"),
                            None), 30, "the payment page")
        self.assertEqual(paypal["links"], [])
        self.leave(paypal["page"], 'location.href = "https://%s/lobby"' % SITE_HOSTS[0])
        lobby = self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded" and "/lobby" in e["href"]),
                            None), 30, "the way back")
        self.wait_links(lobby["page"], [handed])
        self.assertEqual([e for e in self.site.of_kind("link-event")
                          if e["page"] != lobby["page"]], [])

    def test_another_user_in_a_shared_runtime_folder_gets_nothing(self):
        base = tempfile.mkdtemp(prefix="kestrova-shared-")
        self.addCleanup(shutil.rmtree, base, True)
        os.chmod(base, 0o755)
        shared = os.path.join(base, "run")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        log = os.path.join(shared, "stolen.txt")
        attacker = subprocess.Popen(
            # The system's interpreter: one any user may run.
            ["/usr/bin/python3", "-c", ATTACKER, shared, SCHEME, log],
            preexec_fn=lambda: (os.setgid(ATTACKER_UID), os.setuid(ATTACKER_UID)))
        self.addCleanup(attacker.wait, 10)
        self.addCleanup(attacker.kill)
        wait_until(lambda: os.path.exists(log + ".ready"), 30, "the other user to listen")
        private_tmp = os.path.join(self.user.root, "tmp")
        os.mkdir(private_tmp, 0o700)
        self.user.extra_env = {"XDG_RUNTIME_DIR": shared, "TMPDIR": private_tmp}

        secret = link("?code=SECRET")
        self.start(secret)
        page = self.site_loaded()["page"]
        self.wait_links(page, [secret])
        again = link("?code=SECRET2")
        self.second_launch(again)
        self.wait_links(page, [secret, again])
        self.assertFalse(os.path.exists(log), "the other user received a launch")


# The system calls a process makes to pause (nanosleep, clock_nanosleep), per architecture.
_SLEEP_CALLS = {"x86_64": {35, 230}, "aarch64": {101, 115}}


def _is_sleeping(pid):
    """The process is pausing right now: the system call it is in is a sleep."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            number = f.read().split()[0]
    except (OSError, IndexError):
        return False
    return number.isdigit() and int(number) in _SLEEP_CALLS.get(os.uname().machine, set())


def _expected_mimeapps(before, scheme, desktop_id):
    # Our key joins the end of [Default Applications]; the test's own lines stay as they were.
    return before + "x-scheme-handler/%s=%s\n" % (scheme, desktop_id)
