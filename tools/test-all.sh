#!/usr/bin/env bash
# Builds and runs every test suite: unit, page and e2e on Linux; unit again under ASan+UBSan;
# the URL fuzzer; the Windows build under Wine; the packages (.deb with linux, installer under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KESTROVA_JOBS:-2}

run_preset() {
  local preset=$1
  shift
  echo "=== ${preset} ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" "$@"
}

run_preset linux
run_preset linux-asan -L unit
run_preset fuzz -L fuzz
run_preset windows-cross -L win32
ctest --preset windows-cross -L package  # the installer; the .deb's tests ran with the linux preset
echo "=== all suites passed ==="
