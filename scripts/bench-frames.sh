#!/usr/bin/env bash
# Measures whole saver frames (fill, fade or spin draw, present; then the
# saver's own frames over one animation cycle with dirty regions and with
# whole frames, and the idle waits between ticks) under Wine on virtual
# displays of 1024x768, 1920x1080 and 3840x2160, and the processor time of
# the saver process and of the X server over 10 s of running at 1920x1080.
#   bash scripts/bench-frames.sh [win32|win64]...     (default: win32)
#   TESSAREN_BENCH_SIZES="1024x768 3840x2160"          the frame screens
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(win32)
export TESSAREN_WINEPREFIX="$PWD/build/bench-wineprefix"
. scripts/lib/wine.sh
tessaren_wine_prefix
. scripts/lib/xvfb.sh
. scripts/lib/cputime.sh

xvfb=""
stop_display() {
  tessaren_xvfb_stop
  wineserver -k 2>/dev/null || true
  wait 2>/dev/null || true
  xvfb=""
}
trap stop_display EXIT
start_display() {
  TESSAREN_XVFB_FIRST=170 tessaren_xvfb_start -screen 0 "$1"
  xvfb=$TESSAREN_XVFB_PID
}
# Processes of this prefix only: other builds may run savers of their own.
ours() {
  local p
  for p in $(pgrep -f "$1" || true); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && echo "$p"
  done
  return 0
}

# Wine's Z: drive is the root of the file system. (No Wine tool runs before a
# display is up: the session it starts would have none.)
logo="Z:$(echo "$PWD/app/resources/logo.bmp" | tr / '\\')"
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target FrameBench TessarenBss -j 2 >/dev/null
  bin="$PWD/build/$preset"
  echo "== $preset"
  for size in ${TESSAREN_BENCH_SIZES:-1024x768 1920x1080 3840x2160}; do
    start_display "${size}x24"
    wine "$bin/bench/frames/FrameBench.exe" "$logo" 300
    stop_display
  done

  # Processor time of the running saver (its process and the launcher Wine
  # starts it through), of the X server and of the wineserver.
  start_display 1920x1080x24
  wine "$bin/app/TessarenBss.scr" /s >/dev/null 2>&1 &
  sleep 3
  pids=$(ours 'TessarenBss.scr' | tr '\n' ' ')
  server=$(ours wineserver | tail -n 1)
  hz=$(getconf CLK_TCK)
  t0=$(tessaren_ticks $pids); x0=$(tessaren_ticks "$xvfb"); s0=$(tessaren_ticks $server)
  sleep 10
  t1=$(tessaren_ticks $pids); x1=$(tessaren_ticks "$xvfb"); s1=$(tessaren_ticks $server)
  awk -v a="$t0" -v b="$t1" -v x="$x0" -v y="$x1" -v s="$s0" -v u="$s1" -v hz="$hz" -v p="$preset" 'BEGIN {
    printf "%s saver at 1920x1080 over 10 s: %.2f s processor time (%.1f %% of one core); X server %.2f s (%.1f %%), wineserver %.2f s\n",
      p, (b - a) / hz, (b - a) / hz * 10, (y - x) / hz, (y - x) / hz * 10, (u - s) / hz }'
  stop_display
done
