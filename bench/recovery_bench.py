"""How fast the window has the site again after its page process was killed, against a bare
WebKitGTK web view's first load of the site (baseline_webview, exec -> play page loaded) measured in
the same run, in the e2e sandbox (private network namespace, stand-in site over HTTPS, Xvfb).

Usage: recovery_bench.py PROGRAM BASELINE [--runs N]
Each run starts the program, waits for the play page, kills the page process (SIGKILL) and waits
for the play page to report again; then starts the baseline once. Prints medians, minimum and
maximum. Times are this process's monotonic clock: the kill is stamped just before the signal is
sent, the page's report by the stand-in server as it arrives."""

import argparse
import os
import signal
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)

import sandbox  # noqa: E402

sandbox.enter([os.path.abspath(__file__)] + sys.argv[1:])

from program import Session  # noqa: E402
from standin_site import StandIn  # noqa: E402
from webview_bench import SITE_HOST, one_start, process_name, process_tree  # noqa: E402

WEB_PROCESS = "WebKitWebProcess"


def play_loads(site):
    return [e for e in site.of_kind("loaded") if e["host"] == SITE_HOST and "/play" in e["href"]]


def one_recovery(box, site, executable):
    """(kill -> new page process seen s, kill -> play page loaded again s)."""
    user = Session(executable, box.display)
    try:
        site.reset()
        user.start()
        site.wait_for(lambda ev: play_loads(site), 60, "the play page")
        root = user.processes[0].pid
        victims = [p for p in process_tree(root) if process_name(p).startswith("WebKitWebProces")]
        if not victims:
            raise RuntimeError("no page process below the program")
        killed = time.monotonic()
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        new_process = None
        while new_process is None and time.monotonic() - killed < 60:
            if any(p not in victims and process_name(p).startswith("WebKitWebProces")
                   for p in process_tree(root)):
                new_process = time.monotonic() - killed
            else:
                time.sleep(0.002)
        again = site.wait_for(lambda ev: play_loads(site)[1:], 60, "the play page again")[0]
        return new_process, again["time"] - killed
    finally:
        user.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("baseline")
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    exe, base = os.path.abspath(args.program), os.path.abspath(args.baseline)

    with sandbox.Sandbox() as box:
        box.set_online(True)
        server = StandIn(box.cert, box.key)
        server.start()
        site = server.site
        try:
            one_start(box, site, base)  # warm the page cache, unmeasured
            recoveries, firsts = [], []
            for _ in range(args.runs):  # alternate, so that drift hits both alike
                recoveries.append(one_recovery(box, site, exe))
                firsts.append(one_start(box, site, base)[1])
        finally:
            server.stop()

    def row(name, values):
        values = [v * 1000 for v in values if v is not None]
        print("| %-52s | %9.1f | %9.1f | %9.1f |"
              % (name, statistics.median(values), min(values), max(values)))

    print("| %-52s | %9s | %9s | %9s |" % ("%d runs, ms" % args.runs, "median", "min", "max"))
    print("|%s|%s|%s|%s|" % ("-" * 54, "-" * 11, "-" * 11, "-" * 11))
    row("kill -> a new page process (kestrova-poker)", [r[0] for r in recoveries])
    row("kill -> play page loaded again (kestrova-poker)", [r[1] for r in recoveries])
    row("baseline: exec -> play page loaded (first load)", firsts)
    print()
    print("ratio of the medians, recovery / baseline first load: %.2f"
          % (statistics.median(r[1] for r in recoveries) / statistics.median(firsts)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
