#!/bin/sh
# Runs one cross-compiled Windows program under Wine, on a virtual X display, in a Wine prefix of
# its own that is made for this run and removed afterwards. Exits with the program's status
# (Wine reports a fail-fast 0xC0000409 as 9). Runs side by side with other runs: each has its own
# prefix, wineserver and display.
#
#   run_under_wine.sh PROGRAM.exe [ARGUMENTS...]
set -u

need() {
  command -v "$1" >/dev/null || { echo "run_under_wine.sh: $1 not found (apt-get install $2)" >&2; exit 127; }
}
need wine wine
need wineboot wine
need wineserver wine
need Xvfb xvfb
need setarch util-linux

prefix=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-wine.XXXXXX")
xvfb_pid=
cleanup() {
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$prefix"
}
trap cleanup EXIT INT TERM

# A display of its own: Xvfb takes the first free number and says which (no race between runs).
mkfifo "$prefix/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$prefix/display" >/dev/null 2>&1 &
xvfb_pid=$!
read -r number <"$prefix/display" || { echo "run_under_wine.sh: Xvfb did not start" >&2; exit 125; }
export DISPLAY=":$number"

export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installers: nothing here needs them, and they would ask on screen. No menu
# builder: shortcuts made inside the prefix must not become entries of this machine's desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# Every Wine process of the run starts with the address space laid out as linked, not at random.
# Wine's loader sits at a fixed low address (0x7d000000) and the kernel starts its heap anywhere
# up to 1 GiB above it: about one start in several thousand the heap covers the page where Wine
# must map the system's shared data (0x7ffe0000), and the new process dies in Wine's loader
# ("failed to map the shared user data", CreateProcess fails with ERROR_INTERNAL_ERROR) before
# any of our code runs. A suite starts hundreds of processes; this was its rare lost start.
norandom() {
  setarch "$(uname -m)" -R "$@"
}
norandom wineboot -i >/dev/null 2>&1 || { echo "run_under_wine.sh: wineboot failed" >&2; exit 125; }
norandom wine "$@"
