"""The player's session across starts and on disk: a persistent cookie survives closing the program
and starting it again (the site is sent it), a session cookie does not; every folder and file the
program and the engine make is the player's alone (folders 0700, files 0600) although the program
was started with a permissive umask, and an open profile of an earlier version is closed at start.
Run through run_e2e.py (ctest label e2e)."""

import os
import stat

import x11_close
from program import wait_until
from test_program import SANDBOX, SCHEME, SITE_HOSTS, ProgramTest

IDENTIFIER = SCHEME  # the program's identifier names its profile folders too
STATE_FOLDER = "kestrova-poker"  # the program's own files in the per-user state folder
DAY = 24 * 60 * 60


class Profile(ProgramTest):

    def setUp(self):
        super().setUp()
        self.state = os.path.join(self.user.root, "state")
        self.user.extra_env["XDG_STATE_HOME"] = self.state
        self.old_umask = os.umask(0o022)  # the program inherits it
        self.addCleanup(os.umask, self.old_umask)

    def play_page(self):
        return self.site_loaded()["page"]

    def close_program(self):
        x11_close.request_close(SANDBOX.display, self.window)
        self.assertEqual(self.process.wait(30), 0)

    def cookies_sent(self, path):
        """The Cookie header of the site's last request of `path`."""
        requests = [e for e in self.site.of_kind("request")
                    if e["host"] == SITE_HOSTS[0] and e["path"] == path]
        return requests[-1]["cookie"] if requests else None

    def test_a_persistent_cookie_survives_a_restart_and_a_session_cookie_does_not(self):
        self.start()
        page = self.play_page()
        self.run_in(page, 'document.cookie = "signed_in=player-7; max-age=%d; path=/; Secure"; '
                          'document.cookie = "session_only=1; path=/; Secure"; '
                          'document.cookie' % DAY)
        self.close_program()

        self.site.reset()
        self.start()
        page = self.play_page()
        # The site's server is sent the persistent one with the play page; the page sees it too.
        self.assertEqual(self.cookies_sent("/play"), "signed_in=player-7")
        self.assertEqual(self.run_in(page, "document.cookie").get("value"), "signed_in=player-7")

    def test_every_file_of_the_program_and_the_engine_is_the_players_alone(self):
        self.start()
        page = self.play_page()
        self.run_in(page, 'document.cookie = "signed_in=1; max-age=%d; path=/; Secure"; '
                          'localStorage.setItem("table", "7"); "stored"' % DAY)
        self.close_program()

        roots = [os.path.join(self.user.data, IDENTIFIER), os.path.join(self.user.cache, IDENTIFIER),
                 os.path.join(self.state, STATE_FOLDER)]
        made = self.made_under(roots)
        self.assertIn(os.path.join(roots[0], "cookies.sqlite"), made["files"])
        self.assertTrue(any("localstorage" in path for path in made["files"]), made["files"])
        self.assertIn(os.path.join(roots[2], "logs", "events.log"), made["files"])
        self.assert_private(made)
        # The single instance's lock and socket live in the session's runtime folder.
        for name in (IDENTIFIER + "-sim",):
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.user.runtime, name)).st_mode),
                             0o600, name)

    def test_an_open_profile_of_an_earlier_version_is_closed_at_start(self):
        data = os.path.join(self.user.data, IDENTIFIER)
        old = {os.path.join(data, "cookies.sqlite"): 0o644,
               os.path.join(data, "localstorage", "https_www.kestrovapoker.com_0.localstorage"): 0o664,
               os.path.join(self.user.cache, IDENTIFIER, "WebKitCache", "Version 17", "salt"): 0o644}
        for path, mode in old.items():
            os.makedirs(os.path.dirname(path), mode=0o755, exist_ok=True)
            with open(path, "wb"):
                pass
            os.chmod(path, mode)
        for folder in {os.path.dirname(p) for p in old} | {data}:
            os.chmod(folder, 0o755)
        self.start()
        self.play_page()

        roots = [data, os.path.join(self.user.cache, IDENTIFIER)]
        wait_until(lambda: not self.open_to_others(roots), 30, "the old profile to be closed")
        self.assert_private(self.made_under(roots))

    # -- helpers --------------------------------------------------------------------------------

    @staticmethod
    def made_under(roots):
        made = {"folders": [], "files": []}
        for root in roots:
            if not os.path.isdir(root):
                continue
            made["folders"].append(root)
            for folder, folders, files in os.walk(root):
                made["folders"] += [os.path.join(folder, f) for f in folders]
                made["files"] += [os.path.join(folder, f) for f in files]
        return made

    @classmethod
    def open_to_others(cls, roots):
        made = cls.made_under(roots)
        return [p for p in made["folders"] + made["files"]
                if os.lstat(p).st_mode & 0o077 and not os.path.islink(p)]

    def assert_private(self, made):
        self.assertTrue(made["files"], "the program made files")
        for folder in made["folders"]:
            self.assertEqual(stat.S_IMODE(os.lstat(folder).st_mode), 0o700, folder)
        for path in made["files"]:
            mode = os.lstat(path).st_mode
            if stat.S_ISREG(mode):
                self.assertEqual(stat.S_IMODE(mode), 0o600, path)
