#!/usr/bin/env bash
# Builds the 32-bit screensaver and runs it in saver mode (/s) under Wine.
# With a display ($DISPLAY) it runs there until a key or mouse move ends it.
# Without one it runs on a virtual X display for a few seconds and saves
# screenshots of the saver, the configuration dialog and the preview to
# build/screenshots/ to look at. That display is the first free number from
# TESSAREN_XVFB_FIRST on (default 150): TESSAREN_XVFB_FIRST=42 bash
# scripts/run.sh tries :42, then :43 and so on.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake --preset win32 >/dev/null
cmake --build --preset win32 --target TessarenBss e2e_helper -j "$(nproc 2>/dev/null || echo 2)"
scr="$PWD/build/win32/app/TessarenBss.scr"
helper="$PWD/build/win32/tests/e2e/e2e_helper.exe"

. scripts/lib/wine.sh
tessaren_wine_prefix

if [ -n "${DISPLAY:-}" ]; then
  echo "Running the saver on $DISPLAY; a key or a mouse move ends it."
  exec wine "$scr" /s
fi

shots="$PWD/build/screenshots"
mkdir -p "$shots"
. scripts/lib/xvfb.sh
scr_pid=""
cleanup() {
  [ -n "$scr_pid" ] && kill "$scr_pid" 2>/dev/null || true
  tessaren_xvfb_stop
  wait 2>/dev/null || true
}
trap cleanup EXIT
case "${TESSAREN_XVFB_FIRST:-150}" in
  '' | *[!0-9]*)
    echo "TESSAREN_XVFB_FIRST must be a display number, not '$TESSAREN_XVFB_FIRST'" >&2
    exit 2
    ;;
esac
TESSAREN_XVFB_FIRST="${TESSAREN_XVFB_FIRST:-150}" tessaren_xvfb_start

# Waits until an X window with the given name is visible.
wait_window() {
  for _ in $(seq 1 100); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}

shoot() {
  local name="$1"
  sleep 1
  import -window root "$shots/$name.png"
  echo "saved $shots/$name.png"
}

echo "No display: running on the virtual display $DISPLAY."
wine "$scr" /s >/dev/null 2>&1 &
scr_pid=$!
# The logo fades out, reappears elsewhere, fades in and spins: a few moments
# of one cycle.
if wait_window Konfiguration; then
  for t in 1 2 3 4 5 6; do
    sleep 1.5
    import -window root "$shots/saver-$t.png"
    echo "saved $shots/saver-$t.png"
  done
fi
xdotool key a
wait "$scr_pid" || true

wine "$scr" /c >/dev/null 2>&1 &
scr_pid=$!
wait_window Konfiguration && shoot configuration
xdotool search --onlyvisible --name Konfiguration windowfocus --sync key alt+F4 || true
wait "$scr_pid" || true

# A preview needs a host window; Wine shows no child window of another
# process on its screen, but the desktop's children are its top-level
# windows: hosted by the desktop, the preview face fills the screen.
desktop="$(wine "$helper" desktop 2>/dev/null | tr -d '\r')"
wine "$scr" /p "$desktop" >/dev/null 2>&1 &
scr_pid=$!
wait_window Konfiguration && shoot preview
kill "$scr_pid" 2>/dev/null || true
wait "$scr_pid" 2>/dev/null || true
scr_pid=""
