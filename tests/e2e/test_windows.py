"""Popups, the built-in page's host, and pages that push the player around: what a page may open,
load or hand out without the player's click. Run through run_e2e.py (ctest label e2e)."""

import os
import socket
import threading
import urllib.parse

import program
import test_program
from program import wait_until
from sandbox import OTHER_HOST, SITE_HOSTS
from test_program import ProgramTest

TITLE_SEPARATOR = " \u2014 "
LOOPBACK_PORT = 8003


def popup_title(host):
    return host + TITLE_SEPARATOR + "Kestrova Poker"


class LoopbackListener:
    """Another local user's server on 127.0.0.1: counts every connection that reaches it."""

    def __init__(self, port=LOOPBACK_PORT):
        self.connections = 0
        self._server = socket.create_server(("127.0.0.1", port))
        self._server.settimeout(0.2)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while not self._stop.is_set():
            try:
                connection, _ = self._server.accept()
            except OSError:
                continue
            self.connections += 1
            connection.close()

    def close(self):
        self._stop.set()
        self._thread.join(5)
        self._server.close()


class PolicyTest(ProgramTest):
    """The program on the play page; a player's click and a page's script told apart."""

    def setUp(self):
        super().setUp()
        self.armed = 0
        self.start()
        self.page = self.site_loaded()["page"]

    def click_runs(self, page, window, source, at=0.5):
        """The next click on the window (at that height) runs source in the page, as the player's
        own action. Commands run in order: the ones given before have run when this one has."""
        self.armed += 1
        token = "armed-%d" % self.armed
        self.site.run(page, "document.addEventListener('click', function () { %s }, {once: true}); "
                            "'%s'" % (source, token))
        # Commands that left the page's navigation refused report too: wait for this one's.
        self.site.wait_for(lambda ev: [e for e in ev if e["kind"] == "result" and e["page"] == page
                                       and e.get("value") == token], 30, "the click to be armed")
        program.click(test_program.SANDBOX.display, window, 0.5, at)

    def requests_to(self, host):
        return [e for e in self.site.of_kind("request") if e["host"] == host]

    def popup_loaded(self, host, path):
        return self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded" and e["opener"]
                             and e["host"] == host and path in e["href"]), None),
            30, "the popup on %s%s" % (host, path))

    def windows_of_the_program(self):
        return program.x(test_program.SANDBOX.display, "xdotool", "search", "--onlyvisible",
                         "--all", "--pid", str(self.process.pid), "--name", ".").stdout.split()

    def answers_again(self, page, source):
        """Runs source once the page answers again after a navigation it started was refused (the
        engine stops the page's loads under way while it decides; the command comes again)."""
        return self.run_in(page, source, timeout=60)

    def barrier(self, page, window, at=0.5):
        """A hand-out the player clicks for, made last: once it has arrived, anything handed out
        before it would have arrived too."""
        self.click_runs(page, window, 'location.href = "mailto:barrier@example.test"', at)
        self.user.wait_opened("mailto:barrier@example.test")


class Popups(PolicyTest):

    def test_click_less_popups_of_the_page_and_of_frames_open_nothing(self):
        opened = self.run_in(self.page, 'String(window.open("")) + "|" + '
                                        'String(window.open("https://secure.xsolla.com/p"))')
        self.assertEqual(opened.get("value"), "null|null")
        # Frames of another host and of a payment host, in a site page.
        frames = "&".join("frame=" + urllib.parse.quote(f, safe="")
                          for f in ("https://secure.xsolla.com/frame",))
        self.leave(self.page, 'location.href = "/frames?%s"' % frames)
        main = self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded" and "/frames?" in e["href"]),
                            None), 30, "the page with frames")["page"]
        for host in (OTHER_HOST, "secure.xsolla.com"):
            frame = self.site.wait_for(
                lambda ev: next((e for e in ev if e["kind"] == "loaded" and e["host"] == host),
                                None), 30, "the frame of " + host)["page"]
            opened = self.run_in(frame, 'String(window.open("")) + "|" + '
                                        'String(window.open("https://%s/p"))' % SITE_HOSTS[0])
            self.assertEqual(opened.get("value"), "null|null", host)
        self.barrier(main, self.window, at=0.8)  # below the frame that fills the top
        self.assertEqual(self.windows_of_the_program(), [str(self.window)])
        self.assertEqual([e for e in self.site.of_kind("loaded") if e["opener"]], [])
        self.assertEqual(self.user.opened(), ["mailto:barrier@example.test"])

    def test_a_clicked_popup_names_its_host_whatever_the_page_calls_itself(self):
        self.click_runs(self.page, self.window,
                        'window.open("https://secure.xsolla.com/paystation?token=1")')
        popup = self.popup_loaded("secure.xsolla.com", "/paystation")
        display = test_program.SANDBOX.display
        window = program.wait_window(display, 30, title=popup_title("secure.xsolla.com"))
        self.run_in(popup["page"], 'document.title = "Kestrova Poker"; "set"')
        # On to another host in the same popup: the title follows the page shown.
        self.leave(popup["page"], 'location.href = "https://www.paypal.com/checkoutnow?t=1"')
        paypal = self.popup_loaded("www.paypal.com", "/checkoutnow")
        program.wait_window(display, 30, title=popup_title("www.paypal.com"))
        self.run_in(paypal["page"], 'document.title = "Kestrova Poker"; "set"')
        self.assertEqual(program.find_windows(display, popup_title("www.paypal.com")), [window])
        self.assertEqual(program.find_windows(display), [self.window])
        self.assertEqual(self.user.opened(), [])

    def test_a_popup_never_reaches_the_local_host_and_hands_out_only_on_a_click(self):
        listener = LoopbackListener()
        self.addCleanup(listener.close)
        self.click_runs(self.page, self.window, 'window.open("https://%s/popup")' % SITE_HOSTS[1])
        popup = self.popup_loaded(SITE_HOSTS[1], "/popup")["page"]
        display = test_program.SANDBOX.display
        window = program.wait_window(display, 30, title=popup_title(SITE_HOSTS[1]))
        for address in ("http://kestrova.localhost:%d/x" % LOOPBACK_PORT,
                        "https://kestrova.localhost/index.html", "kestrova://localhost/index.html",
                        "tel:+15550100", "mailto:unasked@example.test"):
            self.leave(popup, 'location.href = "%s"' % address)
        self.barrier(popup, window)
        self.assertEqual(self.user.opened(), ["mailto:barrier@example.test"])
        self.assertEqual(listener.connections, 0)
        self.assertEqual(self.requests_to("kestrova.localhost"), [])


    def test_a_popup_roams_to_an_unlisted_host_the_main_window_never_reaches(self):
        # First the main window: the move never reaches the network (the rule hands it out).
        self.leave(self.page, 'location.href = "https://%s/main-move"' % OTHER_HOST)
        self.barrier(self.page, self.window)
        self.assert_still_on(self.page)
        # A payment popup whose flow moves on to a card issuer's check on a host nobody lists.
        self.click_runs(self.page, self.window,
                        'window.open("https://secure.xsolla.com/paystation?token=3")')
        popup = self.popup_loaded("secure.xsolla.com", "/paystation")["page"]
        display = test_program.SANDBOX.display
        window = program.wait_window(display, 30, title=popup_title("secure.xsolla.com"))
        self.leave(popup, 'location.href = "https://%s/acs?step=1"' % OTHER_HOST)
        self.popup_loaded(OTHER_HOST, "/acs")
        self.assertEqual(program.wait_window(display, 30, title=popup_title(OTHER_HOST)), window)
        self.assertEqual([r["path"] for r in self.requests_to(OTHER_HOST)], ["/acs"])

    def test_popup_pages_get_no_bridge_and_no_channel_the_main_page_keeps_both(self):
        probe = ('JSON.stringify([typeof window.webkit, typeof window.__KESTROVA_DESKTOP__, '
                 'Object.getOwnPropertyNames(window).filter(function (n) { '
                 'return /kestrova/i.test(n); }).sort()])')
        self.click_runs(self.page, self.window, 'window.open("https://%s/popup")' % SITE_HOSTS[1])
        site_popup = self.popup_loaded(SITE_HOSTS[1], "/popup")
        self.assertIsNone(site_popup["desktop"])
        self.assertEqual(self.run_in(site_popup["page"], probe).get("value"),
                         '["undefined","undefined",[]]')
        self.leave(site_popup["page"], 'location.href = "https://%s/p"' % OTHER_HOST)
        foreign = self.popup_loaded(OTHER_HOST, "/p")
        self.assertIsNone(foreign["desktop"])
        self.assertEqual(self.run_in(foreign["page"], probe).get("value"),
                         '["undefined","undefined",[]]')
        # The main window's page keeps its bridge and its channel; a link arrives there, once.
        self.assertEqual(self.run_in(self.page, probe).get("value"),
                         '["object","object",["__KESTROVA_DESKTOP__","__kestrovaDesktopLink",'
                         '"__kestrovaDesktopLinks"]]')
        call = self.run_in(self.page,
                           'window.webkit.messageHandlers.kestrova.postMessage("opener|open_url")')
        self.assertEqual(call.get("error"), "command not allowed (origin https://%s)" % SITE_HOSTS[0])
        handed = test_program.link("?code=popup")
        self.second_launch(handed)
        self.wait_links(self.page, [handed])
        self.assertEqual(self.run_in(self.page, "window.__kestrovaDesktopLinks.length").get("value"),
                         "1")
        self.assertEqual([e for e in self.site.of_kind("link-event") if e["page"] != self.page], [])


class PushyPages(PolicyTest):

    def test_the_local_host_elsewhere_never_reaches_the_network(self):
        listener = LoopbackListener()
        self.addCleanup(listener.close)
        for address in ("http://kestrova.localhost:%d/" % LOOPBACK_PORT,
                        "https://kestrova.localhost:%d/" % LOOPBACK_PORT,
                        "https://kestrova.localhost/index.html"):
            self.leave(self.page, 'location.href = "%s"' % address)
        self.barrier(self.page, self.window)
        self.assertEqual(listener.connections, 0)
        self.assertEqual(self.requests_to("kestrova.localhost"), [])
        self.assertEqual(self.user.opened(), ["mailto:barrier@example.test"])
        self.assert_still_on(self.page)

    def test_plain_http_documents_of_other_hosts_never_reach_the_network(self):
        # Over plain http the engine marks no request as the main frame's document.
        listener = LoopbackListener(port=80)
        self.addCleanup(listener.close)
        hop = urllib.parse.quote("http://%s/hop" % OTHER_HOST, safe="")
        for address in ("http://%s/plain" % OTHER_HOST, "http://%s/frag?q=1#f" % OTHER_HOST,
                        "http://user:pw@%s/credentials" % OTHER_HOST,
                        "https://%s/redirect?to=%s" % (SITE_HOSTS[0], hop)):
            self.leave(self.page, 'location.href = "%s"' % address)
            self.answers_again(self.page, '"after %s"' % address)
        self.barrier(self.page, self.window)
        self.assertEqual(listener.connections, 0)
        self.assert_still_on(self.page)

    def test_a_page_that_asks_for_a_process_of_its_own_keeps_its_bridge_and_its_filter(self):
        # Cross-Origin-Opener-Policy asks the engine for a browsing context group of its own.
        listener = LoopbackListener(port=80)
        self.addCleanup(listener.close)
        self.leave(self.page, 'location.href = "https://secure.xsolla.com/own?coop=same-origin"')
        own = self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded" and "/own?" in e["href"]),
                            None), 30, "the page with a policy of its own")
        self.assertEqual(own["desktop"], test_program.DESKTOP_MARKER)
        for address in ("https://%s/after-own" % OTHER_HOST, "http://%s/after-own" % OTHER_HOST):
            self.leave(own["page"], 'location.href = "%s"' % address)
            self.answers_again(own["page"], '"after %s"' % address)
        self.barrier(own["page"], self.window)
        self.assertEqual(listener.connections, 0)
        self.assertEqual(self.requests_to(OTHER_HOST), [])

    def test_a_frame_never_puts_a_page_of_its_own_making_in_the_main_window(self):
        self.leave(self.page, 'location.href = "/frames"')
        main = self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded" and "/frames" in e["href"]),
                            None), 30, "the page with frames")["page"]
        frame = self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded" and "/blank-link" in e["href"]),
                            None), 30, "the frame of " + OTHER_HOST)["page"]
        # The player clicks in the frame, which fills the top of the window.
        made = ('URL.createObjectURL(new Blob(["<script>fetch(\\"https://%s/made\\")</script>"], '
                '{type: "text/html"}))' % OTHER_HOST)
        self.click_runs(frame, self.window,
                        'arguments[0].preventDefault(); top.location = %s' % made, at=0.3)
        self.answers_again(main, '"after the frame\'s move"')
        self.barrier(main, self.window, at=0.8)
        self.assertEqual(self.requests_to(OTHER_HOST)[1:], [])  # the frame's own only
        self.assert_still_on(main)

    def test_a_site_name_in_the_user_information_never_reaches_the_other_host(self):
        address = "https://www.kestrovapoker.com:x@%s/steal" % OTHER_HOST
        self.leave(self.page, 'location.href = "%s"' % address)
        self.user.wait_opened(address)
        self.assertEqual(self.requests_to(OTHER_HOST), [])
        self.assert_still_on(self.page)

    def test_click_less_hand_outs_once_per_page_until_the_player_clicks(self):
        self.leave(self.page, 'location.href = "tel:+15550101"')
        self.user.wait_opened("tel:+15550101")
        # A newer navigation replaces one still under way: one at a time, each decided.
        for address in ("mailto:second@example.test", "https://%s/third" % OTHER_HOST):
            self.leave(self.page, 'location.href = "%s"' % address)
            self.answers_again(self.page, '"after %s"' % address)
        self.barrier(self.page, self.window)
        # After the click the page may hand out once more without one.
        self.leave(self.page, 'location.href = "tel:+15550105"')
        self.user.wait_opened("tel:+15550105")
        self.assertEqual(self.user.opened(),
                         ["tel:+15550101", "mailto:barrier@example.test", "tel:+15550105"])
        self.assertEqual(self.requests_to(OTHER_HOST), [])

    def test_click_less_downloads_are_refused_and_a_clicked_one_asks_once(self):
        display = test_program.SANDBOX.display
        # A frame's download, and the page's own script clicking a download link.
        self.leave(self.page, 'location.href = "/frames?frame=%s"'
                   % urllib.parse.quote("https://%s/download?by=frame&name=frame.bin" % SITE_HOSTS[0],
                                        safe=""))
        main = self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded" and "/frames?" in e["href"]),
                            None), 30, "the page with frames")["page"]
        self.run_in(main, 'var a = document.createElement("a"); a.href = "/download?by=script&name=script.bin"; '
                          'a.download = "script.bin"; document.body.appendChild(a); a.click(); "ok"')
        self.site.wait_for(
            lambda ev: [e for e in ev if e.get("path") == "/download" and e["query"].startswith("by=frame")],
            30, "the frame's download requested")
        # Its answer has reached the engine by the time the page has answered once more.
        self.run_in(main, '"after the downloads"')
        self.assertEqual(program.find_windows(display, "Save File"), [])
        # Two downloads from one click: one question.
        self.click_runs(main, self.window,
                        'for (var i = 0; i < 2; i++) { var a = document.createElement("a"); '
                        'a.href = "/download?by=click&name=clicked" + i + ".bin"; a.download = "clicked" + i + ".bin"; '
                        'document.body.appendChild(a); a.click(); }', at=0.8)
        dialog = program.wait_window(display, 60, title="Save File")
        self.assertEqual(program.find_windows(display, "Save File"), [dialog])
        # Saved under the name it suggests: the clicked download's, no other.
        program.x(display, "xdotool", "windowfocus", "--sync", str(dialog))
        program.x(display, "xdotool", "key", "Return")
        saved = wait_until(lambda: [f for _, _, files in os.walk(self.user.root) for f in files
                                    if f.startswith(("frame", "script", "clicked"))
                                    and f.endswith(".bin")], 30, "the file saved")
        self.assertEqual(len(saved), 1, saved)
        self.assertIn(saved[0], ("clicked0.bin", "clicked1.bin"))
        self.assert_still_on(main)
