"""Entry point of the e2e suite: enters the private namespace, sets up the sandbox, runs the
tests. Usage: run_e2e.py PROGRAM [ARTIFACT_DIR] [unittest arguments...]"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import sandbox  # noqa: E402
import sanitizers  # noqa: E402

sandbox.enter([os.path.abspath(__file__)] + sys.argv[1:])

import test_program  # noqa: E402



def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    test_program.PROGRAM = os.path.abspath(sys.argv[1])
    test_program.ARTIFACTS = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else "/tmp"
    os.makedirs(test_program.ARTIFACTS, exist_ok=True)
    sanitized = sanitizers.is_sanitized(test_program.PROGRAM)
    reports_folder = sanitizers.configure() if sanitized else None
    with sandbox.Sandbox() as box:
        test_program.SANDBOX = box
        loader = unittest.TestLoader()
        names = sys.argv[3:]
        # A plain name is a class of test_program; "module.Class" names one of another module.
        suite = (unittest.TestSuite(loader.loadTestsFromName(n, None if "." in n else test_program)
                                    for n in names) if names
                 else loader.loadTestsFromModule(test_program))
        result = unittest.TextTestRunner(verbosity=2).run(suite)
    failed = len(result.failures) + len(result.errors)
    # A sanitizer report fails the suite, whichever test's program wrote it.
    found = sanitizers.reports(reports_folder) if sanitized else []
    for name, text in found:
        print("=== sanitizer report %s ===\n%s" % (name, text))
    print("e2e: %d passed, %d failed" % (result.testsRun - failed - len(result.skipped), failed)
          + (", %d skipped" % len(result.skipped) if result.skipped else ""))
    if found:
        print("e2e: %d sanitizer report(s)" % len(found))
    return 0 if result.wasSuccessful() and not found else 1

if __name__ == "__main__":
    sys.exit(main())
