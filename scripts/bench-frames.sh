#!/usr/bin/env bash
# Measures whole saver frames under Wine, through its GDI renderer and through
# its default one (OpenGL, Mesa's software rasteriser), on virtual displays of
# 1024x768, 1920x1080 and 3840x2160:
# - the frame benchmark (fill, fade or spin draw, present; the saver's own
#   frames over one animation cycle with dirty regions and with whole frames;
#   the idle waits between ticks);
# - the running saver: its processor time over 10 s after 4 s of warm-up, the
#   X server's beside it, and the saver's resident size at the end, in one
#   table.
#   bash scripts/bench-frames.sh [win32|win64]...   (default: win32 win64)
#   TESSAREN_BENCH_SIZES="1024x768 3840x2160"        the screens
#   TESSAREN_BENCH_RENDERERS="gdi default"           the renderers
#   TESSAREN_BENCH_BEFORE=DIR   a build tree of other code (DIR/win32/app/
#                               TessarenBss.scr, ...): its saver is measured
#                               in the same run, each row beside this tree's
#   TESSAREN_BENCH_FRAMEBENCH=0 the table only
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(win32 win64)
sizes=${TESSAREN_BENCH_SIZES:-1024x768 1920x1080 3840x2160}
renderers=${TESSAREN_BENCH_RENDERERS:-gdi default}
before=${TESSAREN_BENCH_BEFORE:-}
export TESSAREN_WINEPREFIX="$PWD/build/bench-wineprefix"
. scripts/lib/wine.sh
tessaren_wine_prefix
gdi_prefix=$WINEPREFIX
default_prefix="$PWD/build/bench-wineprefix-default"
if [[ " $renderers " == *" default "* ]] && [ ! -f "$default_prefix/.tessaren-default-renderer" ]; then
  tessaren_wine_prefix_copy "$default_prefix"
  tessaren_wine_default_renderer "$default_prefix"
  touch "$default_prefix/.tessaren-default-renderer"
fi
. scripts/lib/xvfb.sh
. scripts/lib/cputime.sh

xvfb=""
# Wine first, so that its programs do not find their display gone.
saver=""
stop_display() {
  wineserver -k 2>/dev/null || true
  if [ -n "$saver" ]; then wait "$saver" 2>/dev/null || true; fi
  saver=""
  tessaren_xvfb_stop
  xvfb=""
}
trap stop_display EXIT
start_display() {
  TESSAREN_XVFB_FIRST=170 tessaren_xvfb_start -screen 0 "$1"
  xvfb=$TESSAREN_XVFB_PID
}
use_renderer() {
  if [ "$1" = gdi ]; then export WINEPREFIX="$gdi_prefix"; else export WINEPREFIX="$default_prefix"; fi
}
# Processes of this prefix only: other builds may run savers of their own.
ours() {
  local p
  for p in $(pgrep -f "$1" || true); do
    tr '\0' '\n' 2>/dev/null <"/proc/$p/environ" | grep -qx "WINEPREFIX=$WINEPREFIX" && echo "$p"
  done
  return 0
}

# One row: the saver SCR on a screen of SIZE under the prefix's renderer.
# Its processor time counts its process and the launcher Wine starts it
# through (Direct3D's and the rasteriser's threads are the process's); the
# resident size is the largest of them.
measure_saver() {
  local label="$1" scr="$2" size="$3" pids t0 t1 x0 x1 rss=0 p v
  start_display "${size}x24"
  wine "$scr" /s >/dev/null 2>&1 &
  saver=$!
  sleep 4
  pids=$(ours 'TessarenBss.scr' | tr '\n' ' ')
  t0=$(tessaren_ticks $pids); x0=$(tessaren_ticks "$xvfb")
  sleep 10
  t1=$(tessaren_ticks $pids); x1=$(tessaren_ticks "$xvfb")
  for p in $pids; do
    v=$(awk '/^VmRSS:/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0)
    [ "${v:-0}" -gt "$rss" ] && rss=$v
  done
  awk -v a="$t0" -v b="$t1" -v x="$x0" -v y="$x1" -v hz="$(getconf CLK_TCK)" -v r="$rss" -v l="$label" 'BEGIN {
    printf "%-34s %8.2f %% %8.2f %% %8.0f MB\n", l, (b - a) / hz * 10, (y - x) / hz * 10, r / 1024 }'
  stop_display
}

# Wine's Z: drive is the root of the file system. (No Wine tool runs before a
# display is up: the session it starts would have none.)
logo="Z:$(echo "$PWD/app/resources/logo.bmp" | tr / '\\')"
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target FrameBench TessarenBss -j 2 >/dev/null
  if [ -n "$before" ] && [ ! -f "$before/$preset/app/TessarenBss.scr" ]; then
    echo "bench-frames: no $before/$preset/app/TessarenBss.scr" >&2
    exit 1
  fi
done

if [ "${TESSAREN_BENCH_FRAMEBENCH:-1}" != 0 ]; then
  for preset in "${presets[@]}"; do
    for renderer in $renderers; do
      use_renderer "$renderer"
      for size in $sizes; do
        echo "== $preset, $renderer renderer, $size"
        start_display "${size}x24"
        wine "$PWD/build/$preset/bench/frames/FrameBench.exe" "$logo" 300
        stop_display
      done
    done
  done
fi

echo "== the running saver: processor time over 10 s (of one core), X server's, resident size ($(date -u '+%Y-%m-%d %H:%M UTC'))"
printf "%-34s %10s %10s %11s\n" "build renderer screen code" "saver" "X server" "resident"
for preset in "${presets[@]}"; do
  for renderer in $renderers; do
    use_renderer "$renderer"
    for size in $sizes; do
      if [ -n "$before" ]; then
        measure_saver "$preset $renderer $size before" "$before/$preset/app/TessarenBss.scr" "$size"
        measure_saver "$preset $renderer $size after" "$PWD/build/$preset/app/TessarenBss.scr" "$size"
      else
        measure_saver "$preset $renderer $size" "$PWD/build/$preset/app/TessarenBss.scr" "$size"
      fi
    done
  done
done
