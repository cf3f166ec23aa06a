"""Popups outlive their page process as the main window does, but never load a page again by
themselves: a payment step must not be sent twice. The popup's page asks for a process of its own
(Cross-Origin-Opener-Policy, as payment pages do), or shares the main window's. Run through
run_e2e.py (ctest label e2e)."""

import os
import signal

import program
import screen
import test_program
from program import wait_until
from test_desktop import keys
from test_recovery import PAGE_COLOUR, alive, hang_question_shown, web_processes
from test_windows import PolicyTest, popup_title

PAYMENT_HOST = "secure.xsolla.com"
UNPAINTED_POPUP = "#ffffff"  # a popup has no background of its own


def popup_question_shown(image):
    return hang_question_shown(image, unpainted=UNPAINTED_POPUP)


class PopupPageProcess(PolicyTest):

    def open_payment_popup(self, own_process):
        """Opens the payment popup on a click; returns its window and its page process."""
        before = set(web_processes(self.process.pid))
        query = "token=7" + ("&coop=same-origin" if own_process else "")
        self.click_runs(self.page, self.window,
                        'window.open("https://%s/paystation?%s")' % (PAYMENT_HOST, query))
        wait_until(lambda: self.popup_loads(), 30, "the payment popup")
        window = program.wait_window(test_program.SANDBOX.display, 30,
                                     title=popup_title(PAYMENT_HOST))
        if not own_process:
            return window, sorted(before)
        mine = wait_until(lambda: sorted(set(web_processes(self.process.pid)) - before), 30,
                          "the popup's own page process")
        return window, mine

    def popup_loads(self):
        # A page with a policy of its own has no opener; the main window never leaves the site.
        return [e for e in self.site.of_kind("loaded") if e["host"] == PAYMENT_HOST]

    def play_loads(self):
        return [e for e in self.site.of_kind("loaded") if "/play?" in e["href"]]

    def look(self, window):
        shot = os.path.join(test_program.ARTIFACTS, "%s-%d.png" % (self.id(), window))
        program.screenshot(test_program.SANDBOX.display, shot)
        return screen.load_rgb(shot, program.window_geometry(test_program.SANDBOX.display, window))

    def error_page_shown(self, window):
        # The built-in error page: the gold of its title, none of the stand-in's page.
        image = self.look(window)
        return screen.bounding_box(image, test_program.GOLD) is not None \
            and screen.bounding_box(image, PAGE_COLOUR) is None

    def focus(self, window):
        program.x(test_program.SANDBOX.display, "xdotool", "windowfocus", "--sync", str(window))

    def wait_question(self, window, timeout):
        def nudge_and_look():
            # The engine notices a page that stopped answering when it next hands it input.
            self.focus(window)
            keys("a")
            return popup_question_shown(self.look(window))
        wait_until(nudge_and_look, timeout, "the hang question in the popup", interval=1)

    def click_reload(self, window):
        """Clicks the question's last button, Reload."""
        image = self.look(window)
        width, height, pixels = image
        bar = "#" + pixels[3 * width * 3:3 * width * 3 + 3].hex()
        left, top, right, bottom = screen.bounding_box(image, bar)
        program.click(test_program.SANDBOX.display, window, (right - 30) / width,
                      (top + bottom) / 2 / height)

    def check_error_page_then_try_again(self, popup):
        wait_until(lambda: self.error_page_shown(popup), 90, "the error page in the popup",
                   interval=0.5)
        # Nothing loaded the payment page again; the popup still names the host that failed.
        self.assertEqual(len(self.popup_loads()), 1)
        print("NAMES", program.x(test_program.SANDBOX.display, "xdotool", "getwindowname", str(popup)).stdout)
        self.assertEqual(program.find_windows(test_program.SANDBOX.display,
                                              popup_title(PAYMENT_HOST)), [popup])
        self.focus(popup)
        keys("Return")  # Try again has the focus: the player's click loads the address again
        again = self.site.wait_for(lambda ev: self.popup_loads()[1:], 60,
                                   "the payment page loaded again")[0]
        self.assertEqual(again["href"], self.popup_loads()[0]["href"])
        wait_until(lambda: not self.error_page_shown(popup), 30, "the payment page in the popup")

    def test_a_popup_whose_own_process_dies_shows_the_error_page_and_the_main_window_stays(self):
        popup, pids = self.open_payment_popup(own_process=True)
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        self.check_error_page_then_try_again(popup)
        self.assert_still_on(self.page)
        self.assertEqual(len(self.play_loads()), 1)
        self.assertIsNone(self.process.poll())

    def test_a_process_shared_with_the_main_window_dies_the_site_comes_back_the_popup_waits(self):
        popup, pids = self.open_payment_popup(own_process=False)
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        # The main window's rule loads the site page again; the popup's never loads by itself.
        self.site.wait_for(lambda ev: self.play_loads()[1:], 90, "the play page loaded again")
        self.check_error_page_then_try_again(popup)
        handed = test_program.link("?code=after-popup")
        self.second_launch(handed)
        self.wait_links(self.play_loads()[1]["page"], [handed], timeout=60)

    def test_a_hung_popup_is_asked_about_in_that_popup_and_reload_loads_its_page_again(self):
        popup, pids = self.open_payment_popup(own_process=True)
        for pid in pids:
            os.kill(pid, signal.SIGSTOP)
        self.addCleanup(lambda: [os.kill(p, signal.SIGCONT) for p in pids if alive(p)])
        self.wait_question(popup, 120)
        # The main window's page answers, and nothing stands above it.
        self.assert_still_on(self.page)
        self.assertFalse(hang_question_shown(self.look(self.window)))
        self.click_reload(popup)
        self.site.wait_for(lambda ev: self.popup_loads()[1:], 60, "the payment page loaded again")
        wait_until(lambda: not any(alive(pid) for pid in pids), 30,
                   "the stopped page process to end")
        wait_until(lambda: not popup_question_shown(self.look(popup)), 30, "the question gone")
        self.assertEqual(len(self.play_loads()), 1)
