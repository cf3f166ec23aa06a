#!/usr/bin/env bash
# tools/test-all.sh with cmake and ctest stood in for: every step runs although one suite fails;
# a failed build marks the steps that need its output "not run" without running them; the
# summary has one line per step and the script exits non-zero.
set -euo pipefail
script=$(cd "$(dirname "$0")/../.." && pwd)/tools/test-all.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/bin"
# The stand-ins log each call; builds of the presets in FAIL_BUILD and suites (PRESET:LABEL) in
# FAIL_SUITE fail.
cat >"$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "cmake $*" >>"$CALLS"
[[ $1 == --build ]] && [[ " $FAIL_BUILD " == *" $3 "* ]] && exit 1
exit 0
STUB
cat >"$work/bin/ctest" <<'STUB'
#!/usr/bin/env bash
echo "ctest $*" >>"$CALLS"
[[ " $FAIL_SUITE " == *" $2:$6 "* ]] && exit 1
exit 0
STUB
chmod +x "$work/bin/cmake" "$work/bin/ctest"

failures=0
check() { # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAIL: $1"; failures=$((failures + 1)); fi
}
run() { # run FAIL_BUILD FAIL_SUITE: sets status and output
  : >"$work/calls"
  status=0
  output=$(PATH="$work/bin:$PATH" CALLS="$work/calls" FAIL_BUILD=$1 FAIL_SUITE=$2 \
    bash "$script" 2>&1) || status=$?
}
line() { grep -E "^$1 " <<<"$output" | tail -n1; }
called() { grep -qxF -- "$1" "$work/calls"; }

run "" ""
check "all passing: exit status 0" test "$status" -eq 0
check "all passing: says so" grep -q "^=== all suites passed ===$" <<<"$output"
check "all passing: the last step ran" called "ctest --preset windows-cross -j 2 -L package"
check "all passing: the e2e suite ran on the sanitized build" called "ctest --preset linux-asan -j 2 -L e2e"
check "all passing: the sanitized build has the program for it" \
  grep -qE "^cmake --build --preset linux-asan .*--target .*kestrova-poker" "$work/calls"

# The Windows build and the page suite fail.
run "windows-cross" "linux:page"
check "failures: exit status non-zero" test "$status" -ne 0
check "failures: the failing suite is marked" grep -qE "FAILED$" <<<"$(line page)"
check "failures: the steps after it still ran" called "ctest --preset linux -j 2 -L e2e"
check "failures: the failed build is marked" grep -qE "FAILED$" <<<"$(line 'build windows-cross')"
check "failures: its suites did not run" bash -c '! grep -q "^ctest --preset windows-cross" "$0"' "$work/calls"
for name in "win32 (Wine)" "package (Windows)"; do
  check "failures: '$name' is marked not run" grep -q "NOT RUN (build windows-cross did not pass)" \
    <<<"$(line "$(sed 's/[()]/\\&/g' <<<"$name")")"
done
check "failures: the other builds' suites ran" called "ctest --preset fuzz -j 2 -L fuzz"
check "failures: passing steps carry no mark" bash -c '! grep -qE "FAILED|NOT RUN" <<<"$0"' "$(line e2e)"
check "failures: one line per step" test "$(sed -n '/^--- outcome/,/^===/p' <<<"$output" | wc -l)" -eq 15
check "failures: the count is given" grep -q "^=== 4 step(s) failed or not run ===$" <<<"$output"

# The sanitized build fails: neither of its suites runs.
run "linux-asan" ""
for name in "unit (ASan+UBSan)" "e2e (ASan+UBSan)"; do
  check "sanitized build fails: '$name' is marked not run" grep -q "NOT RUN (build linux-asan did not pass)" \
    <<<"$(line "$(sed 's/[()+]/\\&/g' <<<"$name")")"
done
check "sanitized build fails: its suites did not run" bash -c '! grep -q "^ctest --preset linux-asan" "$0"' "$work/calls"

((failures == 0))
