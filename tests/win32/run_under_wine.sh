#!/bin/sh
# Runs one cross-compiled Windows program under Wine, on a virtual X display, in a Wine prefix of
# its own that is made for this run and removed afterwards. Exits with the program's status
# (Wine reports a fail-fast 0xC0000409 as 9).
#
#   run_under_wine.sh PROGRAM.exe [ARGUMENTS...]
set -u

wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
[ -x "$wine" ] || { echo "run_under_wine.sh: wine64 not found (apt-get install wine64)" >&2; exit 127; }
command -v xvfb-run >/dev/null || { echo "run_under_wine.sh: xvfb-run not found (apt-get install xvfb)" >&2; exit 127; }

prefix=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-wine.XXXXXX")
cleanup() {
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
  rm -rf "$prefix"
}
trap cleanup EXIT INT TERM

export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installers: nothing here needs them, and they would ask on screen. No menu
# builder: shortcuts made inside the prefix must not become entries of this machine's desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# One display for the prefix's start-up and the program.
xvfb-run -a -s "-screen 0 1920x1080x24" sh -c '
  wineboot -i >/dev/null 2>&1 || { echo "run_under_wine.sh: wineboot failed" >&2; exit 125; }
  wine=$1; shift
  "$wine" "$@"
' run "$wine" "$@"
