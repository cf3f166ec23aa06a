#!/usr/bin/env bash
# Builds and runs every test suite: unit, page and e2e on Linux; unit and e2e again under
# ASan+UBSan; the URL fuzzer; the Windows build under Wine; the packages (.deb, installer under
# Wine). Every step runs even when an earlier one failed, except those that need the output of a
# build that failed: they are marked "not run". Ends with one line per step, its outcome and wall
# time (so that a slow suite shows), and exits non-zero when any step failed or did not run.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${KESTROVA_JOBS:-2}

declare -A outcome=() # step name -> passed | FAILED | not run
lines=()
bad=0
finished=0

# Also on an interrupt: the steps done so far, and that the run did not reach its end.
summary() {
  ((${#lines[@]})) && printf '%s\n' "--- outcome and wall time per step ---" "${lines[@]}"
  if ((!finished)); then
    echo "=== stopped before the last step ==="
  elif ((bad == 0)); then
    echo "=== all suites passed ==="
  else
    echo "=== ${bad} step(s) failed or not run ==="
  fi
}
trap summary EXIT

# step NAME [--needs STEP] COMMAND...: runs the command unless STEP did not pass, and records
# its outcome and wall time for the summary.
step() {
  local name=$1 needs=""
  shift
  if [[ ${1-} == --needs ]]; then
    needs=$2
    shift 2
  fi
  if [[ -n $needs && ${outcome[$needs]-} != passed ]]; then
    outcome[$name]="not run"
    lines+=("$(printf '%-24s %5s   NOT RUN (%s did not pass)' "$name" - "$needs")")
    ((bad += 1))
    echo "=== ${name}: not run, ${needs} did not pass ==="
    return
  fi
  echo "=== ${name} ==="
  local start=$SECONDS result=passed mark=""
  "$@" || { result=FAILED mark="   FAILED"; }
  outcome[$name]=$result
  [[ $result == passed ]] || ((bad += 1))
  lines+=("$(printf '%-24s %5d s%s' "$name" $((SECONDS - start)) "$mark")")
}
# build PRESET [BUILD OPTIONS...]
build() {
  local preset=$1
  shift
  cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs" "$@"
}
suite() {
  local preset=$1
  shift
  ctest --preset "$preset" -j "$jobs" "$@"
}

step "build linux" build linux
step "unit" --needs "build linux" suite linux -L unit
step "page" --needs "build linux" suite linux -L page
step "e2e" --needs "build linux" suite linux -L e2e
# The sanitizer pass runs the unit suite and the e2e suite (the program against the real engine,
# whose page process loads the extension built without sanitizers): build just what they run.
step "build linux-asan" build linux-asan --target kestrova_unit_tests kestrova-poker
step "unit (ASan+UBSan)" --needs "build linux-asan" suite linux-asan -L unit
step "e2e (ASan+UBSan)" --needs "build linux-asan" suite linux-asan -L e2e
step "build fuzz" build fuzz
step "fuzz" --needs "build fuzz" suite fuzz -L fuzz
step "build windows-cross" build windows-cross
step "win32 (Wine)" --needs "build windows-cross" suite windows-cross -L win32
step "package (deb)" --needs "build linux" suite linux -L package
step "package (Windows)" --needs "build windows-cross" suite windows-cross -L package

finished=1
((bad == 0))
