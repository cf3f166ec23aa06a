#!/bin/sh
# Builds the Linux program, starts it (on a private Xvfb display when there is no DISPLAY), waits
# for its window to paint, saves a screenshot of the window and prints where it is.
# Usage: tools/run-linux.sh [screenshot.png]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
shot=${1:-/tmp/kestrova-screenshot.png}
cd "$root"
cmake --preset linux >/dev/null
cmake --build --preset linux -j 2
exe="$root/build/linux/app/kestrova-poker"

xvfb_pid=
program_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    # Headless: the program and its display were only there for the screenshot.
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
  fi
  rm -f "${fifo:-}"
}
trap cleanup EXIT INT TERM

if [ -z "${DISPLAY:-}" ]; then
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r number <"$fifo"
  DISPLAY=":$number"
  export DISPLAY
fi

"$exe" &
program_pid=$!

# The window, within a deadline (a second launch hands over and leaves the running one's window).
window=
deadline=$(($(date +%s) + 60))
while [ -z "$window" ]; do
  window=$(xdotool search --onlyvisible --name '^Kestrova Poker$' 2>/dev/null | head -n 1 || true)
  if [ -z "$window" ]; then
    if [ "$(date +%s)" -ge "$deadline" ]; then
      echo "run-linux: no window after 60 s" >&2
      exit 1
    fi
    sleep 0.2
  fi
done

# Until the page has painted its icon and then holds still (the spinner turns while the page
# probes; the offline notice or the site does not move).
previous=$(mktemp --suffix=.png)
deadline=$(($(date +%s) + 30))
while :; do
  import -window "$window" "$shot"
  if convert "$shot" -format %c histogram:info:- | grep -qi '#0ABAB5' &&
    cmp -s "$shot" "$previous"; then
    break
  fi
  if [ "$(date +%s)" -ge "$deadline" ]; then
    echo "run-linux: the window did not settle within 30 s; saving it as it is" >&2
    break
  fi
  cp "$shot" "$previous"
  sleep 0.5
done
rm -f "$previous"
echo "Screenshot saved to $shot"
