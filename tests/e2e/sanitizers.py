"""The e2e suite on a program built with AddressSanitizer and UndefinedBehaviorSanitizer: every
process of the program writes its reports into one folder instead of its standard error (which
some tests read word for word), and the suite fails when any report is there at its end. The
engine's own processes are not sanitized and ignore these settings."""

import glob
import os
import tempfile

# No leak check here: this toolchain's LeakSanitizer (GCC 12 on glibc 2.36) stops with "Tracer
# caught signal 11" as it walks the dynamic thread-local storage of a process that has loaded GTK
# and the engine, and without that walk every library's per-thread caches (GLib's main contexts,
# Pango's font maps, fontconfig) read as leaks. Leaks of our own code are checked by the unit suite
# on the same build; most programs here end by SIGTERM, where no leak check runs anyway.
OPTIONS = "detect_leaks=0"
VARIABLES = ("ASAN_OPTIONS", "UBSAN_OPTIONS")


def is_sanitized(program):
    """Whether the executable needs the AddressSanitizer runtime (named in its dynamic section)."""
    with open(program, "rb") as f:
        return b"libasan.so" in f.read()


def configure():
    """Sets the sanitizer options in this process's environment, which Session passes to the
    program; returns the folder the reports go to."""
    folder = tempfile.mkdtemp(prefix="kestrova-sanitizer-")
    log = "log_path=" + os.path.join(folder, "report")
    os.environ["ASAN_OPTIONS"] = log + ":" + OPTIONS
    os.environ["UBSAN_OPTIONS"] = log + ":print_stacktrace=1"
    return folder


def reports(folder):
    """(file name, text) of every report written so far."""
    found = []
    for path in sorted(glob.glob(os.path.join(folder, "report.*"))):
        with open(path, errors="replace") as f:
            found.append((os.path.basename(path), f.read()))
    return found
