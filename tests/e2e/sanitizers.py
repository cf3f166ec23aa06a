"""The e2e suite on a program built with AddressSanitizer and UndefinedBehaviorSanitizer: every
process of the program writes its reports into one folder instead of its standard error (which
some tests read word for word), under the suppressions kept beside this file, and the suite fails
when any report is there at its end. The engine's own processes are not sanitized and ignore
these settings."""

import glob
import os
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# Reports that come from the engine or GLib, not from our code, each with its reason.
LEAK_SUPPRESSIONS = os.path.join(HERE, "sanitizers", "leaks.supp")
VARIABLES = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


def is_sanitized(program):
    """Whether the executable needs the AddressSanitizer runtime (named in its dynamic section)."""
    with open(program, "rb") as f:
        return b"libasan.so" in f.read()


def configure():
    """Sets the sanitizer options in this process's environment, which Session passes to the
    program; returns the folder the reports go to."""
    folder = tempfile.mkdtemp(prefix="kestrova-sanitizer-")
    log = "log_path=" + os.path.join(folder, "report")
    os.environ["ASAN_OPTIONS"] = log + ":detect_leaks=1"
    os.environ["LSAN_OPTIONS"] = "suppressions=" + LEAK_SUPPRESSIONS + ":print_suppressions=0"
    os.environ["UBSAN_OPTIONS"] = log + ":print_stacktrace=1"
    return folder


def reports(folder):
    """(file name, text) of every report written so far."""
    found = []
    for path in sorted(glob.glob(os.path.join(folder, "report.*"))):
        with open(path, errors="replace") as f:
            found.append((os.path.basename(path), f.read()))
    return found
