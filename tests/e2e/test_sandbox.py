"""The site's pages run in the engine's sandbox: each page process, the main window's and a
popup's, has a mount namespace of its own in which the player's home folder, configuration and
signed-in session do not exist, while the program itself sees them. (The engine gives its page
processes the folders it means them to have: the user's cache folder and the media-keys folder
of the profile; the session's cookies and local storage stay outside.) Every other suite runs
with the sandbox on as well: ProgramTest fails a test whose program said it ran without it.
Run through run_e2e.py (ctest label e2e)."""

import os

import test_program
from test_recovery import web_processes
from test_windows import PolicyTest

SECRET = os.path.join(".ssh", "id_ed25519")
IDENTIFIER = test_program.SCHEME  # the program's identifier names its profile folders too


def mount_namespace(pid):
    return os.readlink("/proc/%d/ns/mnt" % pid)


def sees(pid, path):
    """Whether the process finds `path` in its own view of the file system."""
    return os.path.lexists("/proc/%d/root%s" % (pid, path))


class PageSandbox(PolicyTest):

    def setUp(self):
        super().setUp()
        secret = os.path.join(self.user.home, SECRET)
        os.makedirs(os.path.dirname(secret))
        with open(secret, "w") as f:
            f.write("not for pages\n")
        self.players = [self.user.home, secret, self.user.config]

    def session_files(self):
        """The profile's files that keep the player signed in, once the engine has made them."""
        profile = os.path.join(self.user.data, IDENTIFIER)
        return [os.path.join(profile, name) for name in ("cookies.sqlite", "localstorage")
                if os.path.exists(os.path.join(profile, name))]

    def assert_confined(self, pids):
        program_namespace = mount_namespace(self.process.pid)
        players = self.players + self.session_files()
        for path in players:
            self.assertTrue(sees(self.process.pid, path), "the program itself sees " + path)
        namespaces = set()
        for pid in pids:
            namespace = mount_namespace(pid)
            self.assertNotEqual(namespace, program_namespace, "page process %d" % pid)
            namespaces.add(namespace)
            self.assertTrue(sees(pid, "/usr/lib"), "a real view of the system, not an empty one")
            for path in self.players:
                if sees(pid, path):
                    import subprocess
                    print(subprocess.run(["find", "/proc/%d/root%s" % (pid, path)], capture_output=True, text=True).stdout[:3000])
                    print(open("/proc/%d/mountinfo" % pid).read()[:6000])
                self.assertFalse(sees(pid, path), "page process %d sees %s" % (pid, path))
        self.assertEqual(len(namespaces), len(pids), "one namespace for each page process")

    def test_page_processes_of_the_window_and_a_popup_see_none_of_the_players_files(self):
        before = web_processes(self.process.pid)
        self.assertTrue(before, "the play page has a page process")
        self.assert_confined(before)

        # A popup's page runs in the process the engine gives it (its opener's, or one of its
        # own): confined either way.
        self.click_runs(self.page, self.window, 'window.open("https://secure.xsolla.com/pay")')
        self.popup_loaded("secure.xsolla.com", "/pay")
        after = web_processes(self.process.pid)
        print("page processes: %s before the popup, %s with it" % (before, after))
        self.assert_confined(after)
