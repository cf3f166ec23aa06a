"""A site that comes back is found again with no input: from the offline start page and from the
error page of a failed load, each of which tries again by itself. The error page that the
recovery rule shows after a crash loop tries nothing by itself. Run through run_e2e.py (ctest
label e2e)."""

import os
import signal

import program
import screen
import test_program
from program import wait_until
from test_desktop import keys
from test_program import PLAY_PATH, ProgramTest
from test_recovery import PAGE_COLOUR, web_processes

PROBE_PATH = "/site.webmanifest"
# How long the recovery rule's error page is watched for a load by itself: several times the
# first wait of the error page of a failed load (2 s), which the test measures in the same run.
QUIET_SECONDS = 12
SECOND_WAIT_AT_LEAST = 3


def play_loads(events):
    return [e for e in events if e.get("kind") == "loaded" and "/play?" in e["href"]
            and not e["opener"]]


def play_loaded(count):
    """A predicate on the stand-in's events: the count-th play page of the main window."""
    return lambda ev: play_loads(ev)[count - 1] if len(play_loads(ev)) >= count else None


class Reconnect(ProgramTest):

    def requests_of(self, path):
        return [e for e in self.site.of_kind("request") if e["path"] == path]

    def test_from_the_offline_start_the_site_opens_once_it_answers(self):
        # The site's answers are broken twice (not HTTP at all: the probe fails as on a network
        # error), then it answers. Nothing but the start page's own tries can reach it again.
        self.site.broken[PROBE_PATH] = 2
        self.start()
        page = self.site_loaded(timeout=120)
        self.assertEqual(page["desktop"], test_program.DESKTOP_MARKER)
        self.assertEqual(len(self.requests_of(PROBE_PATH)), 3)

    def test_from_the_error_page_the_failed_address_loads_once_it_answers(self):
        self.start()
        first = self.site_loaded()
        # The reload fails and the error page shows; its first try by itself fails too and shows
        # it again, which waits longer; its try finds the site.
        self.site.broken[PLAY_PATH] = 2
        self.leave(first["page"], "location.reload()")
        again = self.site.wait_for(play_loaded(2), 120, "the play page again")
        self.assertEqual(again["href"], first["href"])
        loads = self.requests_of(PLAY_PATH)
        self.assertEqual(len(loads), 1 + 3)
        # A timer never fires early: the second wait is at least the shortest it can be (4 s cut
        # by a fifth, in whole seconds), which the first (2 s) is not.
        self.assertGreaterEqual(loads[3]["time"] - loads[2]["time"], SECOND_WAIT_AT_LEAST)

    def error_page_shown(self):
        """The built-in error page fills the window: the gold of its title, none of the page."""
        shot = os.path.join(test_program.ARTIFACTS, self.id() + ".png")
        program.screenshot(test_program.SANDBOX.display, shot)
        image = screen.load_rgb(shot, program.window_geometry(test_program.SANDBOX.display,
                                                              self.window))
        return screen.bounding_box(image, test_program.GOLD) is not None \
            and screen.bounding_box(image, PAGE_COLOUR) is None

    def kill_page_processes(self):
        for pid in wait_until(lambda: web_processes(self.process.pid), 60, "a page process"):
            os.kill(pid, signal.SIGKILL)

    def test_deaths_during_the_reloads_stop_on_the_page_that_waits_for_the_player(self):
        self.start()
        self.site_loaded()
        # The site holds the play page back: each reload of the recovery rule is under way when
        # the page process dies again, and its failure comes with the death.
        self.site.play_gate.clear()
        for death in range(3):
            asked = len(self.requests_of(PLAY_PATH))
            self.kill_page_processes()
            if death < 2:
                self.site.wait_for(lambda ev: len(self.requests_of(PLAY_PATH)) > asked, 90,
                                   "the reload, held by the site")
        wait_until(self.error_page_shown, 90, "the error page", interval=0.5)
        self.site.play_gate.set()
        with self.assertRaises(AssertionError):
            self.site.wait_for(lambda ev: len(self.requests_of(PLAY_PATH)) > asked,
                               QUIET_SECONDS, "a load of the play address by itself")
        self.assertIsNone(self.process.poll())

    def test_after_the_crash_loop_stop_only_the_players_key_tries_again(self):
        self.start()
        self.site_loaded()
        # Three deaths in a row: the recovery rule reloads twice, then stops and shows the error
        # page; from then on nothing loads the address but the player.
        for death in range(3):
            asked = len(self.requests_of(PLAY_PATH))
            self.kill_page_processes()
            if death < 2:
                self.site.wait_for(play_loaded(2 + death), 90, "the reload")
        wait_until(self.error_page_shown, 90, "the error page", interval=0.5)
        # No load of the address comes by itself, nor when the machine's connection changes.
        test_program.SANDBOX.set_online(False)
        test_program.SANDBOX.set_online(True)
        with self.assertRaises(AssertionError):
            self.site.wait_for(lambda ev: len(self.requests_of(PLAY_PATH)) > asked,
                               QUIET_SECONDS, "a load of the play address by itself")
        # F5 tries the failed address, as the button does.
        program.x(test_program.SANDBOX.display, "xdotool", "windowfocus", "--sync",
                  str(self.window))
        keys("F5")
        page = self.site.wait_for(play_loaded(4), 90, "the play page after F5")["page"]
        self.assertEqual(len(self.requests_of(PLAY_PATH)), asked + 1)

        # What the quiet spell shows: the error page of a failed load, in the same program under
        # the same load, tried again by itself well within it.
        self.site.broken[PLAY_PATH] = 1
        self.leave(page, "location.reload()")
        failed, tried = self.site.wait_for(
            lambda ev: self.requests_of(PLAY_PATH)[-2:] if len(self.requests_of(PLAY_PATH))
            >= asked + 3 else None, 120, "the error page's try by itself")
        if tried["time"] - failed["time"] > QUIET_SECONDS / 2:
            self.skipTest("this machine took %.1f s for a try by itself: the quiet spell proves "
                          "nothing" % (tried["time"] - failed["time"]))
        self.assertIsNone(self.process.poll())
