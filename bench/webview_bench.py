"""Start-up, second-launch hand-over and memory of the real program, against a bare WebKitGTK
baseline (baseline_webview) measured in the same run, in the e2e sandbox (private network
namespace, stand-in site over HTTPS, Xvfb).

Usage: webview_bench.py PROGRAM BASELINE [--runs N] [--handovers N]
Prints a table of medians and ratios. Timings are taken from this process's monotonic clock:
exec is just before the process is spawned; the probe and page reports are stamped by the
stand-in server as they arrive."""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import sandbox  # noqa: E402

sandbox.enter([os.path.abspath(__file__)] + sys.argv[1:])

import program  # noqa: E402
from program import Session  # noqa: E402
from standin_site import StandIn  # noqa: E402

SITE_HOST = sandbox.SITE_HOSTS[0]
LINK = "vod.iruvozirarovo.zazuv://auth-callback?code="


def process_tree(root):
    """The pid and every descendant pid (WebKit's network and web processes, bwrap between)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except (OSError, IndexError):
            continue
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def peak_rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def process_name(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def one_start(box, site, executable):
    """Starts once: (exec→probe s, exec→play page loaded s, own peak KiB, tree peak KiB, names)."""
    user = Session(executable, box.display)
    try:
        site.reset()
        started = time.monotonic()
        user.start()
        probe = site.wait_for(lambda ev: next((e for e in ev if e.get("path") == "/site.webmanifest"),
                                              None), 60, "the probe")
        loaded = site.wait_for(lambda ev: next((e for e in ev if e["kind"] == "loaded"
                                                and e["host"] == SITE_HOST), None), 60, "the play page")
        pid = user.processes[0].pid
        tree = process_tree(pid)
        names = sorted(process_name(p) for p in tree)
        return (probe["time"] - started, loaded["time"] - started, peak_rss_kib(pid),
                sum(peak_rss_kib(p) for p in tree), names)
    finally:
        user.close()


def handovers(box, site, executable, count):
    """(exec→exit s, exec→link in the page s) for each second launch into a running program."""
    user = Session(executable, box.display)
    try:
        site.reset()
        user.start()
        page = site.wait_for(lambda ev: next((e for e in ev if e["kind"] == "loaded"
                                              and e["host"] == SITE_HOST), None), 60, "the play page")
        exits, visible = [], []
        for i in range(count):
            link = LINK + str(i)
            started = time.monotonic()
            status, seconds, stderr = user.launch_again(link)
            if status != 0:
                raise RuntimeError("second launch failed: " + stderr)
            exits.append(seconds)
            seen = site.wait_for(lambda ev: next((e for e in ev if e["kind"] == "link-event"
                                                  and e["page"] == page["page"]
                                                  and e["last"] == link), None), 30, link)
            visible.append(seen["time"] - started)
            if os.environ.get("BENCH_VERBOSE"):
                print("hand-over %d: exit %.1f ms, link %.1f ms" % (i, seconds * 1000, visible[-1] * 1000))
        return exits, visible
    finally:
        user.close()


def bare_exits(box, executable, args, count):
    user = Session(executable, box.display)
    try:
        return [user.launch_again(*args)[1] for _ in range(count)]
    finally:
        user.close()


def ms(values):
    return statistics.median(values) * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("baseline")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--handovers", type=int, default=20)
    args = parser.parse_args()
    exe, base = os.path.abspath(args.program), os.path.abspath(args.baseline)

    with sandbox.Sandbox() as box:
        box.set_online(True)
        server = StandIn(box.cert, box.key)
        server.start()
        site = server.site
        try:
            one_start(box, site, exe)  # warm the page cache for both, unmeasured
            one_start(box, site, base)
            ours, theirs = [], []
            for _ in range(args.runs):  # alternate, so that drift hits both alike
                ours.append(one_start(box, site, exe))
                theirs.append(one_start(box, site, base))
            exits, visible = handovers(box, site, exe, args.handovers)
            floor = bare_exits(box, base, ["--exit"], args.handovers)
        finally:
            server.stop()

    def row(name, mine, other, unit="ms"):
        other_text = "%.1f %s" % (other, unit) if other else "-"
        ratio = "%.2f" % (mine / other) if other else "-"
        print("| %-46s | %14s | %14s | %5s |" % (name, "%.1f %s" % (mine, unit), other_text, ratio))

    print("| %-46s | %14s | %14s | %5s |"
          % ("median of %d starts, %d hand-overs" % (args.runs, args.handovers), "kestrova-poker",
             "baseline", "ratio"))
    print("|%s|%s|%s|%s|" % ("-" * 48, "-" * 16, "-" * 16, "-" * 7))
    row("start-up: exec -> probe seen by the site", ms([r[0] for r in ours]), ms([r[0] for r in theirs]))
    row("start-up: exec -> play page loaded", ms([r[1] for r in ours]), ms([r[1] for r in theirs]))
    row("peak RSS, own process, site loaded", statistics.median(r[2] for r in ours) / 1024,
        statistics.median(r[2] for r in theirs) / 1024, "MiB")
    row("peak RSS, process tree, site loaded", statistics.median(r[3] for r in ours) / 1024,
        statistics.median(r[3] for r in theirs) / 1024, "MiB")
    row("second launch: exec -> exit (base: --exit)", ms(exits), ms(floor))
    row("second launch: exec -> link in the page", ms(visible), 0)
    print()
    print("process tree (ours):     " + ", ".join(ours[-1][4]))
    print("process tree (baseline): " + ", ".join(theirs[-1][4]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
