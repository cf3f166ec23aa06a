"""Runs the real executable with a home of its own: temporary XDG folders in which a recording
default handler for web, mail and telephone addresses is registered."""

import os
import shutil
import signal
import stat
import subprocess
import tempfile
import time

from sandbox import stop_process
from sanitizers import VARIABLES as SANITIZER_VARIABLES

# Schemes whose default handler records instead of opening. file and ftp are recorded too, so
# that a wrong hand-out of them would show.
RECORDED_SCHEMES = ["http", "https", "mailto", "tel", "tg", "whatsapp", "file", "ftp"]
RECORDER_ID = "kestrova-e2e-recorder.desktop"

RECORDER_SCRIPT = """#!/bin/sh
printf '%s\\n' "$1" >> "{log}"
"""


def wait_until(predicate, timeout, what, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


class Session:
    """One user's environment; the program may be started in it several times."""

    def __init__(self, program, display):
        self.program = program
        self.display = display
        self.root = tempfile.mkdtemp(prefix="kestrova-user-")
        self.home = os.path.join(self.root, "home")
        self.data = os.path.join(self.root, "data")
        self.config = os.path.join(self.root, "config")
        self.cache = os.path.join(self.root, "cache")
        self.runtime = os.path.join(self.root, "runtime")
        for d in (self.home, self.data, self.config, self.cache, self.runtime):
            os.makedirs(d)
        os.chmod(self.runtime, 0o700)
        self.record_log = os.path.join(self.root, "opened.txt")
        self.mimeapps_before = self._register_recorder()
        self.processes = []
        self.extra_env = {}

    def _register_recorder(self):
        script = self.recorder = os.path.join(self.root, "record-open.sh")
        with open(script, "w") as f:
            f.write(RECORDER_SCRIPT.format(log=self.record_log))
        os.chmod(script, stat.S_IRWXU)
        apps = os.path.join(self.data, "applications")
        os.makedirs(apps)
        mime = "".join("x-scheme-handler/%s;" % s for s in RECORDED_SCHEMES) + "inode/directory;"
        with open(os.path.join(apps, RECORDER_ID), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recorder\n"
                    "Exec=%s %%u\nMimeType=%s\n" % (script, mime))
        defaults = "".join("x-scheme-handler/%s=%s\n" % (s, RECORDER_ID) for s in RECORDED_SCHEMES)
        text = "# the test's own line\n[Default Applications]\n" + defaults + \
            "inode/directory=" + RECORDER_ID + "\n"
        with open(os.path.join(self.config, "mimeapps.list"), "w") as f:
            f.write(text)
        return text

    def env(self):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_DATA_HOME": self.data,
            "XDG_CONFIG_HOME": self.config,
            "XDG_CACHE_HOME": self.cache,
            "XDG_RUNTIME_DIR": self.runtime,
            "DISPLAY": self.display,
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
        }
        # A sanitized build's options (sanitizers.py), for every process of the program.
        env.update({k: v for k, v in os.environ.items() if k in SANITIZER_VARIABLES})
        env.update(self.extra_env)
        return env

    def start(self, *args, extra_env=None, **popen):
        # Standard error goes to a file: a pipe that nobody reads could stall the program.
        self.stderr_path = os.path.join(self.root, "stderr-%d.txt" % len(self.processes))
        with open(self.stderr_path, "wb") as stderr:
            process = subprocess.Popen([self.program, *args],
                                       env={**self.env(), **(extra_env or {})}, cwd=self.home,
                                       stdout=subprocess.DEVNULL, stderr=stderr, **popen)
        self.processes.append(process)
        return process

    def launch_again(self, *args, timeout=30, extra_env=None):
        """A second launch: returns (exit status, seconds until it ended, stderr)."""
        started = time.monotonic()
        process = subprocess.run([self.program, *args], env={**self.env(), **(extra_env or {})},
                                 cwd=self.home,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 timeout=timeout)
        return process.returncode, time.monotonic() - started, process.stderr.decode(errors="replace")

    def opened(self):
        try:
            with open(self.record_log) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_opened(self, address, timeout=30):
        return wait_until(lambda: address in self.opened(), timeout,
                          "the default handler to receive " + address)

    def program_pids(self):
        """Every running process of the program in this user's environment, also those a desktop
        tool started (xdg-open, gio): the program's executable with this user's HOME."""
        executable = os.path.realpath(self.program)
        mark = ("HOME=" + self.home).encode()
        pids = []
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                if os.readlink("/proc/%s/exe" % name) != executable:
                    continue
                with open("/proc/%s/environ" % name, "rb") as f:
                    if mark in f.read().split(b"\0"):
                        pids.append(int(name))
            except OSError:
                continue  # gone meanwhile, or a zombie
        return pids

    def close(self):
        for process in self.processes:
            stop_process(process)
        for pid in self.program_pids():  # started by a desktop tool, not by us directly
            stop_pid(pid)
        shutil.rmtree(self.root, ignore_errors=True)


def stop_pid(pid, grace=10):
    """SIGTERM, then SIGKILL after `grace` seconds, to a process that is not our child."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            return
        try:
            # A process that has ended (or waits to be reaped) has no executable to show.
            wait_until(lambda: not os.path.exists("/proc/%d/exe" % pid), grace, "process %d" % pid)
            return
        except AssertionError:
            continue


# -- the X display ------------------------------------------------------------------------------

def x(display, *args):
    result = subprocess.run(list(args), env={**os.environ, "DISPLAY": display},
                            capture_output=True, text=True, timeout=30)
    return result


def find_windows(display, title="Kestrova Poker", pid=None):
    """Visible windows of this title; with pid, only those of that process (the window of an
    instance stopped a moment ago may still be on the display)."""
    by_pid = ["--all", "--pid", str(pid)] if pid is not None else []
    result = x(display, "xdotool", "search", "--onlyvisible", *by_pid, "--name", "^%s$" % title)
    return [int(w) for w in result.stdout.split()]


def wait_window(display, timeout=60, title="Kestrova Poker", pid=None):
    return wait_until(lambda: find_windows(display, title, pid), timeout,
                      "the window '%s'" % title)[0]


def window_geometry(display, window):
    out = x(display, "xdotool", "getwindowgeometry", "--shell", str(window)).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def focused_window(display):
    out = x(display, "xdotool", "getwindowfocus", "-f").stdout.strip()
    return int(out) if out else None


def focus_root(display):
    out = x(display, "xwininfo", "-root").stdout
    root = int(next(l for l in out.splitlines() if "Window id:" in l).split()[3], 16)
    x(display, "xdotool", "windowfocus", str(root))
    return root


def click(display, window, rel_x, rel_y):
    px, py, w, h = window_geometry(display, window)
    # One command, so the click follows the move; no --sync, which waits for a motion that never
    # comes when the pointer already stands there.
    x(display, "xdotool", "mousemove", str(px + int(w * rel_x)), str(py + int(h * rel_y)),
      "click", "1")


def screenshot(display, path):
    x(display, "import", "-window", "root", path)
    return path
