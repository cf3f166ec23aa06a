"""The window outlives its page process: killed once, killed again and again, stopped. The page
process is the engine's WebKitWebProcess below the program; the test signals it as the kernel or a
player's task manager would. Run through run_e2e.py (ctest label e2e)."""

import os
import signal

import program
import screen
import test_program
from program import wait_until
from test_desktop import keys
from test_program import ProgramTest, link

# The stand-in's pages fill the window with this colour; anything above it is the window's own.
PAGE_COLOUR = "#202830"
BACKGROUND = "#050507"  # the window's own, behind the view
WEB_PROCESS = "WebKitWebProces"  # the kernel keeps 15 characters of the name


def _stat(pid):
    """(name, parent, state) of a process, or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
    except OSError:
        return None
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    return name, int(fields[1]), fields[0]


def web_processes(root):
    """The engine's page processes below the program, oldest first."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = _stat(int(entry))
            if stat and stat[2] != "Z":
                parents[int(entry)] = stat
    found = []
    for pid, (name, _, _) in parents.items():
        if name != WEB_PROCESS:
            continue
        up = pid
        while up in parents and up != root:
            up = parents[up][1]
        if up == root:
            found.append(pid)
    return sorted(found)


def hang_question_shown(image, unpainted=BACKGROUND):
    """A bar across the top of the window, in one colour that is neither the page's nor what the
    window shows where nothing is painted, with the page (or the unpainted view) below it."""
    width, _, pixels = image
    row = pixels[3 * width * 3:4 * width * 3]
    colours = {row[i:i + 3] for i in range(0, len(row), 3)}
    return len(colours) == 1 and colours.isdisjoint({bytes.fromhex(PAGE_COLOUR[1:]),
                                                     bytes.fromhex(unpainted[1:])})


def alive(pid):
    stat = _stat(pid)
    return stat is not None and stat[2] != "Z"


class PageProcess(ProgramTest):

    def setUp(self):
        super().setUp()
        self.start()
        self.page = self.site_loaded()["page"]
        self.shot = os.path.join(test_program.ARTIFACTS, self.id() + ".png")

    def play_loads(self):
        return [e for e in self.site.of_kind("loaded")
                if "/play?" in e["href"] and not e["opener"]]

    def wait_play_loads(self, count, timeout=90):
        return self.site.wait_for(
            lambda ev: len(self.play_loads()) >= count and self.play_loads()[count - 1], timeout,
            "the play page to load (%d)" % count)

    def signal_page(self, sig):
        """Sends sig to every page process below the program; returns their ids."""
        pids = wait_until(lambda: web_processes(self.process.pid), 60, "a page process")
        for pid in pids:
            os.kill(pid, sig)
        return pids

    def look(self):
        """The window's pixels now."""
        program.screenshot(test_program.SANDBOX.display, self.shot)
        return screen.load_rgb(self.shot,
                               program.window_geometry(test_program.SANDBOX.display, self.window))

    def page_top(self, image):
        """Where the page's colour starts in the window (0: nothing stands above the page), or
        None when the view shows none of it (a hung page's view may be left unpainted)."""
        box = screen.bounding_box(image, PAGE_COLOUR)
        return None if box is None else box[1]

    def question_shown(self, image):
        return hang_question_shown(image)

    def wait_question(self, shown, timeout):
        display = test_program.SANDBOX.display
        program.x(display, "xdotool", "windowfocus", "--sync", str(self.window))

        def nudge_and_look():
            # The engine notices a page that stopped answering when it next hands it input: a
            # player types.
            keys("a")
            image = self.look()
            if shown:
                return self.question_shown(image)
            return not self.question_shown(image) and self.page_top(image) == 0
        wait_until(nudge_and_look, timeout,
                   "the hang question to be %s" % ("shown" if shown else "gone"), interval=1)

    def test_a_killed_page_process_loads_the_site_again_and_a_link_of_the_outage_arrives_once(self):
        before = self.signal_page(signal.SIGKILL)
        handed = link("?code=outage")
        self.second_launch(handed)
        again = self.wait_play_loads(2)
        self.assertNotIn(again["page"], [self.page])
        self.wait_links(again["page"], [handed], timeout=60)
        # Exactly once: a barrier link handed over afterwards arrives second, nothing in between.
        barrier = link("?code=barrier")
        self.second_launch(barrier)
        self.wait_links(again["page"], [handed, barrier])
        self.assertEqual([e["links"] for e in self.site.of_kind("link-event", page=again["page"])],
                         [[handed], [handed, barrier]])
        self.assertTrue(all(not alive(pid) for pid in before))
        self.assertIsNone(self.process.poll())

    def test_three_deaths_in_a_row_show_the_error_page_and_try_again_brings_the_site_back(self):
        for death in range(1, 3):
            self.signal_page(signal.SIGKILL)
            self.wait_play_loads(1 + death)
        self.signal_page(signal.SIGKILL)

        def error_page_shown():
            # The built-in error page takes the window: the gold of its title, none of the page.
            image = self.look()
            return screen.bounding_box(image, test_program.GOLD) is not None \
                and screen.bounding_box(image, PAGE_COLOUR) is None
        wait_until(error_page_shown, 90, "the error page", interval=0.5)
        self.assertEqual(len(self.play_loads()), 3)
        program.x(test_program.SANDBOX.display, "xdotool", "windowfocus", "--sync",
                  str(self.window))
        keys("Return")  # Try again has the focus
        self.wait_play_loads(4)
        self.assertIsNone(self.process.poll())

    def test_a_stopped_page_is_asked_about_and_the_question_goes_when_it_answers_again(self):
        stopped = self.signal_page(signal.SIGSTOP)
        try:
            self.wait_question(True, 120)
        finally:
            for pid in stopped:
                os.kill(pid, signal.SIGCONT)
        self.wait_question(False, 60)
        self.assert_still_on(self.page)

    def test_reload_ends_the_stopped_page_process_and_loads_the_site_again(self):
        stopped = self.signal_page(signal.SIGSTOP)
        self.addCleanup(lambda: [os.kill(p, signal.SIGCONT) for p in stopped if alive(p)])
        self.wait_question(True, 120)
        program.x(test_program.SANDBOX.display, "xdotool", "windowfocus", "--sync",
                  str(self.window))
        keys("alt+r")
        self.wait_play_loads(2)
        wait_until(lambda: not any(alive(pid) for pid in stopped), 30,
                   "the stopped page process to end")
        wait_until(lambda: self.page_top(self.look()) == 0, 30, "the page with nothing above it")
        # The new page process is watched as the first was: stopped, it is asked about again.
        again = self.signal_page(signal.SIGSTOP)
        self.addCleanup(lambda: [os.kill(p, signal.SIGCONT) for p in again if alive(p)])
        self.wait_question(True, 120)

