#!/usr/bin/env bash
# Builds and runs every test suite: unit, page and e2e on Linux; unit again under ASan+UBSan;
# the URL fuzzer; the Windows build under Wine; the packages (.deb, installer under Wine). Ends with
# one line per step and its wall time, so that a slow suite shows.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KESTROVA_JOBS:-2}

timings=()
summary() {
  local status=$?
  ((${#timings[@]})) && printf '%s\n' "--- wall time per step ---" "${timings[@]}"
  ((status == 0)) && echo "=== all suites passed ==="
  return "$status"
}
trap summary EXIT

# step NAME COMMAND...: runs the command and keeps its wall time for the summary.
step() {
  local name=$1 start=$SECONDS
  shift
  echo "=== ${name} ==="
  local outcome=""
  "$@" || outcome=" FAILED"
  timings+=("$(printf '%-24s %5d s%s' "$name" $((SECONDS - start)) "$outcome")")
  [[ -z $outcome ]]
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
step "unit" suite linux -L unit
step "page" suite linux -L page
step "e2e" suite linux -L e2e
# The sanitizer pass runs the unit suite only: build just its programs.
step "build linux-asan" build linux-asan --target kestrova_unit_tests
step "unit (ASan+UBSan)" suite linux-asan -L unit
step "build fuzz" build fuzz
step "fuzz" suite fuzz -L fuzz
step "build windows-cross" build windows-cross
step "win32 (Wine)" suite windows-cross -L win32
step "package (deb)" suite linux -L package
step "package (Windows)" suite windows-cross -L package
