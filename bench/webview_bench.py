"""Start-up, second-launch hand-over and memory of the real program, against a bare WebKitGTK
baseline (baseline_webview) measured in the same run, in the e2e sandbox (private network
namespace, stand-in site over HTTPS, Xvfb).

Usage: webview_bench.py PROGRAM BASELINE [--runs N] [--handovers N] [--fresh-home]
Prints a table of medians and ratios. Timings are taken from this process's monotonic clock:
exec is just before the process is spawned; the probe and page reports are stamped by the
stand-in server as they arrive. The starts alternate, the order turned round every round, and
each begins only once every process of the one before it (the engine's too) has ended; each
program keeps its home across its starts, as a player's does (--fresh-home: a new one each
time, a first start). CPU times count the work of each process up to the play page.

"""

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


def cpu_ms(pid):
    """CPU time the process's running threads have had, in ms (the scheduler's nanoseconds): a
    count of work that the machine's other load moves far less than a wall-clock time."""
    total = 0
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
    except (OSError, ValueError):
        pass
    return total / 1e6


# The processes of a start, by the name the kernel gives them (the first 15 characters).
ENGINE_PROCESSES = (("page process", "WebKitWebProces"), ("network process", "WebKitNetworkPr"))


def process_name(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def wait_gone(pids, timeout=30):
    """Until none of the processes runs any more (a zombie has ended its work): the engine's
    processes end a moment after the program, and the next start must not share the machine with
    them."""
    def running(pid):
        try:
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except OSError:
            return False
    program.wait_until(lambda: not any(running(p) for p in pids), timeout,
                       "the previous start's processes to end", interval=0.005)


def one_start(site, user):
    """Starts once in the user's session and stops again: (exec→probe s, exec→play page loaded
    s, own peak KiB, tree peak KiB, names, CPU ms by process until the play page loaded)."""
    tree = []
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
        cpu = {"own process": cpu_ms(pid)}
        for label, name in ENGINE_PROCESSES:
            cpu[label] = sum(cpu_ms(p) for p in tree if process_name(p) == name)
        return (probe["time"] - started, loaded["time"] - started, peak_rss_kib(pid),
                sum(peak_rss_kib(p) for p in tree), names, cpu)
    finally:
        for process in user.processes:
            sandbox.stop_process(process)
        user.processes.clear()
        wait_gone(tree)


def starts(box, site, executables, runs, fresh):
    """Alternating starts of each executable, the order turned round every round so that neither
    always follows the other; the first round is not counted (it fills the page cache). Each
    executable keeps one home for all its starts, as a player's does, unless `fresh`."""
    homes = {exe: Session(exe, box.display) for exe in executables}
    results = {exe: [] for exe in executables}
    try:
        for round_ in range(runs + 1):
            for exe in executables if round_ % 2 == 0 else executables[::-1]:
                user = Session(exe, box.display) if fresh else homes[exe]
                try:
                    result = one_start(site, user)
                finally:
                    if fresh:
                        user.close()
                if round_ > 0:
                    results[exe].append(result)
    finally:
        for user in homes.values():
            user.close()
    return [results[exe] for exe in executables]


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


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("baseline")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--handovers", type=int, default=20)
    parser.add_argument("--fresh-home", action="store_true",
                        help="a new home for every start (a first start), not one per program")
    parser.add_argument("--compare", metavar="PROGRAM",
                        help="another build of the program (hardened or not, say) in the second "
                             "column instead of the baseline; no second-launch rows")
    args = parser.parse_args()
    exe, base = os.path.abspath(args.program), os.path.abspath(args.baseline)
    other = os.path.abspath(args.compare) if args.compare else base

    load_before = load_average()
    with sandbox.Sandbox() as box:
        box.set_online(True)
        server = StandIn(box.cert, box.key)
        server.start()
        site = server.site
        try:
            ours, theirs = starts(box, site, [exe, other], args.runs, args.fresh_home)
            if not args.compare:
                exits, visible = handovers(box, site, exe, args.handovers)
                floor = bare_exits(box, base, ["--exit"], args.handovers)
        finally:
            server.stop()
    load_after = load_average()

    def row(name, mine, other, unit="ms"):
        other_text = "%.1f %s" % (other, unit) if other else "-"
        ratio = "%.2f" % (mine / other) if other else "-"
        print("| %-46s | %14s | %14s | %5s |" % (name, "%.1f %s" % (mine, unit), other_text, ratio))

    print("| %-46s | %14s | %14s | %5s |"
          % ("median of %d starts, %d hand-overs" % (args.runs, args.handovers), "kestrova-poker",
             "compared" if args.compare else "baseline", "ratio"))
    print("|%s|%s|%s|%s|" % ("-" * 48, "-" * 16, "-" * 16, "-" * 7))
    row("start-up: exec -> probe seen by the site", ms([r[0] for r in ours]), ms([r[0] for r in theirs]))
    row("start-up: exec -> play page loaded", ms([r[1] for r in ours]), ms([r[1] for r in theirs]))
    row("peak RSS, own process, site loaded", statistics.median(r[2] for r in ours) / 1024,
        statistics.median(r[2] for r in theirs) / 1024, "MiB")
    row("peak RSS, process tree, site loaded", statistics.median(r[3] for r in ours) / 1024,
        statistics.median(r[3] for r in theirs) / 1024, "MiB")
    for label in ["own process"] + [label for label, _ in ENGINE_PROCESSES]:
        row("CPU time to the play page: " + label, statistics.median(r[5][label] for r in ours),
            statistics.median(r[5][label] for r in theirs))
    if not args.compare:
        row("second launch: exec -> exit (base: --exit)", ms(exits), ms(floor))
        row("second launch: exec -> link in the page", ms(visible), 0)
    # The two starts of one round ran moments apart: the median of their ratios is the least
    # moved by the machine's load drifting over the run.
    paired = [statistics.median(o[k] / t[k] for o, t in zip(ours, theirs)) for k in (0, 1)]
    print()
    print("median of the rounds' own ratios: probe %.2f, play page %.2f" % tuple(paired))
    print("load average (1, 5, 15 min): %s before, %s after" % (load_before, load_after))
    print("process tree (ours):     " + ", ".join(ours[-1][4]))
    print("process tree (%s): " % ("compared" if args.compare else "baseline")
          + ", ".join(theirs[-1][4]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
