#!/usr/bin/env bash
# The X11 saver's processor time: it runs on the root window of a virtual
# 1920x1080x24 display for 10 s (after a second to settle), once through
# shared memory and once through XPutImage, and the saver's and the X
# server's processor time over those 10 s are printed as a share of one core.
#   bash scripts/bench-x11.sh [PRESET]   (default linux; builds the saver)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
preset="${1:-linux}"
seconds="${TESSAREN_BENCH_SECONDS:-10}"
. "$root/scripts/lib/xvfb.sh"
. "$root/scripts/lib/cputime.sh"

[ -f "$root/build/$preset/build.ninja" ] || cmake --preset "$preset" >/dev/null
cmake --build "$root/build/$preset" -j2 --target tessaren >/dev/null
saver="$root/build/$preset/app/tessaren"

saver_pid=""
cleanup() {
  if [ -n "$saver_pid" ]; then kill -TERM "$saver_pid" 2>/dev/null || true; wait "$saver_pid" 2>/dev/null || true; fi
  tessaren_xvfb_stop
}
trap cleanup EXIT
TESSAREN_XVFB_FIRST=480 tessaren_xvfb_start -screen 0 1920x1080x24

measure() {
  local label="$1" shares
  shift
  "$saver" -root -seed 1 "$@" &
  saver_pid=$!
  sleep 1
  shares="$(tessaren_cpu_shares "$saver_pid" "$TESSAREN_XVFB_PID" "$seconds")"
  kill -TERM "$saver_pid"
  wait "$saver_pid" || true
  saver_pid=""
  printf "X11 saver 1920x1080x24 %-11s over %d s: saver %5.2f %% of one core, X server %5.2f %%\n" \
    "$label" "$seconds" ${shares}
}

measure "(MIT-SHM)"
measure "(XPutImage)" -no-shm
