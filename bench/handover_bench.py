"""Where a second launch's time goes: the launcher's start, connect, send, the wait for the
confirmation and its exit, and the running instance's accept, read, answer and delivery to the
page, in the e2e sandbox (private network namespace, stand-in site over HTTPS, Xvfb).

Usage: handover_bench.py PROGRAM TRACE_LIBRARY [--compare OTHER_PROGRAM] [--handovers N]

TRACE_LIBRARY is build/linux/bench/libhandover_trace.so: preloaded, it stamps the steps on the
instance socket with CLOCK_MONOTONIC, the clock of this process's time.monotonic(); exec is
stamped here just before the process is spawned and the page's event by the stand-in server as
its report arrives. Each program runs in a session of its own (its own runtime folder), both at
once; their launches alternate, so that drift hits both alike. Every round makes, per program,
one launch without the trace library (the headline figures) and one with it (the split). The
baseline row is /bin/true: what spawning and reaping any process costs this harness."""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import sandbox  # noqa: E402

sandbox.enter([os.path.abspath(__file__)] + sys.argv[1:])

from program import Session  # noqa: E402
from standin_site import StandIn  # noqa: E402

SITE_HOST = sandbox.SITE_HOSTS[0]
LINK = "vod.iruvozirarovo.zazuv://auth-callback?code="

LAUNCHER_STEPS = ["loaded", "connect", "connected", "sending", "sent", "answer", "exit"]
INSTANCE_STEPS = ["accepted", "read", "answered", "evaluate"]

# (row, from step, to step); "exec" and "page" are stamped here and by the stand-in.
SPLIT = [
    ("launcher: exec -> loaded (before main)", "exec", "loaded"),
    ("launcher: loaded -> connect (start-up)", "loaded", "connect"),
    ("launcher: connect", "connect", "connected"),
    ("launcher: connected -> sending (peer check)", "connected", "sending"),
    ("launcher: send (record, token pipe)", "sending", "sent"),
    ("launcher: sent -> confirmation read", "sent", "answer"),
    ("launcher: confirmation -> exit", "answer", "exit"),
    ("instance: launcher sent -> record read", "sent", "read"),
    ("instance: record read -> answered", "read", "answered"),
    ("instance: record read -> link script requested", "read", "evaluate"),
    ("instance: script requested -> page event", "evaluate", "page"),
]


class Target:
    """One program with its running instance, in a session of its own."""

    def __init__(self, name, executable, box, site, trace_library):
        self.name = name
        self.user = Session(executable, box.display)
        self.site = site
        self.trace_library = trace_library
        self.trace = os.path.join(self.user.root, "trace.txt")
        self.exits, self.events, self.splits = [], [], []
        self.count = 0

    def start(self):
        self.site_pages = {e["page"] for e in self.site.of_kind("loaded")}
        self.user.start(extra_env=self._traced())
        page = self.site.wait_for(
            lambda ev: next((e for e in ev if e["kind"] == "loaded" and e["host"] == SITE_HOST
                             and e["page"] not in self.site_pages), None), 60, "the play page")
        self.page = page["page"]

    def _traced(self):
        return {"LD_PRELOAD": self.trace_library, "KESTROVA_HANDOVER_TRACE": self.trace}

    def launch(self, traced):
        """One second launch with a link: its exec time, exit time and the page's event time."""
        self.count += 1
        link = LINK + "%s-%d" % (self.name, self.count)
        env = {**self.user.env(), **(self._traced() if traced else {})}
        exec_at = time.monotonic()
        process = subprocess.run([self.user.program, link], env=env, cwd=self.user.home,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=30)
        exited_at = time.monotonic()
        if process.returncode != 0:
            raise RuntimeError("%s: second launch failed: %s" % (self.name, process.stderr))
        seen = self.site.wait_for(lambda ev: next((e for e in ev if e["kind"] == "link-event"
                                                   and e["page"] == self.page
                                                   and e["last"] == link), None), 30, link)
        return exec_at, exited_at, seen["time"]

    def measure(self):
        exec_at, exited_at, page_at = self.launch(traced=False)
        self.exits.append(exited_at - exec_at)
        self.events.append(page_at - exec_at)
        self._truncate_trace()
        exec_at, _, page_at = self.launch(traced=True)
        self.splits.append(self._steps(exec_at, page_at))

    def _truncate_trace(self):
        open(self.trace, "w").close()

    def _steps(self, exec_at, page_at):
        steps = {"exec": exec_at, "page": page_at}
        with open(self.trace) as f:
            for line in f:
                _, step, at = line.split()
                steps.setdefault(step, float(at))  # the first of each step
        missing = [s for s in LAUNCHER_STEPS + INSTANCE_STEPS if s not in steps]
        if missing:
            raise RuntimeError("%s: the trace lacks %s" % (self.name, ", ".join(missing)))
        return steps

    def close(self):
        self.user.close()


def median_ms(values):
    return statistics.median(values) * 1000


def spawn_floor(count):
    floor = []
    for _ in range(count):
        started = time.monotonic()
        subprocess.run(["/bin/true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        floor.append(time.monotonic() - started)
    return floor


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("trace_library")
    parser.add_argument("--compare", help="another build of the program, measured alongside")
    parser.add_argument("--handovers", type=int, default=200)
    args = parser.parse_args()
    programs = [("program", os.path.abspath(args.program))]
    if args.compare:
        programs.append(("compare", os.path.abspath(args.compare)))
    library = os.path.abspath(args.trace_library)

    with sandbox.Sandbox() as box:
        box.set_online(True)
        server = StandIn(box.cert, box.key)
        server.start()
        targets = []
        try:
            for name, executable in programs:
                target = Target(name, executable, box, server.site, library)
                targets.append(target)
                target.start()
            for target in targets:  # warm the page cache, unmeasured
                target.launch(traced=True)
            floor = []
            for _ in range(args.handovers):
                for target in targets:
                    target.measure()
                floor.extend(spawn_floor(1))
        finally:
            for target in targets:
                target.close()
            server.stop()

    names = [t.name for t in targets]
    header = "| %-46s |" % ("median of %d hand-overs" % args.handovers) + \
        "".join(" %12s |" % n for n in names)
    print(header)
    print("|%s|%s" % ("-" * 48, "".join("-" * 14 + "|" for _ in names)))

    def row(label, per_target):
        print("| %-46s |" % label + "".join(" %9.2f ms |" % v for v in per_target))

    row("second launch: exec -> exit", [median_ms(t.exits) for t in targets])
    row("second launch: exec -> event in the page", [median_ms(t.events) for t in targets])
    row("baseline: exec -> exit of /bin/true", [median_ms(floor) for _ in targets])
    print("| %-46s |%s" % ("split (with the trace library):", "".join(" " * 14 + "|" for _ in names)))
    for label, start, end in SPLIT:
        row(label, [median_ms([s[end] - s[start] for s in t.splits]) for t in targets])
    row("traced: exec -> exit", [median_ms([s["exit"] - s["exec"] for s in t.splits])
                                 for t in targets])
    row("traced: exec -> event in the page", [median_ms([s["page"] - s["exec"] for s in t.splits])
                                              for t in targets])
    return 0


if __name__ == "__main__":
    sys.exit(main())
