#!/usr/bin/env bash
# Builds the 32-bit screensaver and runs it in saver mode (/s) under Wine.
# With a display ($DISPLAY) it runs there until a key or mouse move ends it.
# Without one it runs on a virtual X display for a few seconds and saves
# pictures to build/screenshots/ to look at: saver-1.png to saver-6.png (the
# saver run, 1.5 s apart), configuration.png (the configuration dialog) and
# preview.png (the preview face in a host window of the display settings'
# monitor-picture size, 152 x 112, printed by the host; see the e2e helper's
# "preview"). It names every file it wrote, and ends with 1 and says why when
# one of them could not be made. The virtual display is the first free
# number from TESSAREN_XVFB_FIRST on (default 150): TESSAREN_XVFB_FIRST=42
# bash scripts/run.sh tries :42, then :43 and so on.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake --preset win32 >/dev/null
cmake --build --preset win32 --target TessarenBss e2e_helper e2e_print -j "$(nproc 2>/dev/null || echo 2)"
scr="$PWD/build/win32/app/TessarenBss.scr"
helper="$PWD/build/win32/tests/e2e/e2e_helper.exe"

. scripts/lib/wine.sh
tessaren_wine_prefix

if [ -n "${DISPLAY:-}" ]; then
  echo "Running the saver on $DISPLAY; a key or a mouse move ends it."
  exec wine "$scr" /s
fi

case "${TESSAREN_XVFB_FIRST:-150}" in
  '' | *[!0-9]*)
    echo "TESSAREN_XVFB_FIRST must be a display number, not '$TESSAREN_XVFB_FIRST'" >&2
    exit 2
    ;;
esac

shots="$PWD/build/screenshots"
mkdir -p "$shots"
# Only this run's pictures may be reported: the earlier ones go first.
rm -f "$shots"/saver-[1-6].png "$shots/configuration.png" "$shots/preview.png" "$shots/preview.bmp"

. scripts/lib/xvfb.sh
scr_pid=""
cleanup() {
  if [ -n "$scr_pid" ]; then kill "$scr_pid" 2>/dev/null || true; fi
  tessaren_xvfb_stop
  wait 2>/dev/null || true
}
trap cleanup EXIT
TESSAREN_XVFB_FIRST="${TESSAREN_XVFB_FIRST:-150}" tessaren_xvfb_start

saved=()
missing=()
# lost NAME WHY: NAME could not be made.
lost() {
  echo "run.sh: no $1: $2" >&2
  missing+=("$1")
}

# shoot NAME: the whole virtual screen as NAME.png.
shoot() {
  if import -window root "$shots/$1.png" 2>/dev/null; then
    saved+=("$1.png")
  else
    lost "$1.png" "the screen could not be read"
  fi
}

# Waits until an X window with the given name is visible.
wait_window() {
  for _ in $(seq 1 100); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}

# Waits at most 15 s for the program started last to end; kills it after.
wait_end() {
  for _ in $(seq 1 75); do
    kill -0 "$scr_pid" 2>/dev/null || break
    sleep 0.2
  done
  kill "$scr_pid" 2>/dev/null || true
  wait "$scr_pid" 2>/dev/null || true
  scr_pid=""
}

# A Windows path for a file of this machine.
win_path() {
  local p="$1"
  printf 'Z:%s' "${p//\//\\}"
}

echo "No display: running on the virtual display $DISPLAY."
wine "$scr" /s >/dev/null 2>&1 &
scr_pid=$!
# The logo fades out, reappears elsewhere, fades in and spins: a few moments
# of one cycle.
if wait_window Konfiguration; then
  for t in 1 2 3 4 5 6; do
    sleep 1.5
    shoot "saver-$t"
  done
  xdotool key a || true
else
  for t in 1 2 3 4 5 6; do lost "saver-$t.png" "the saver window did not appear"; done
fi
wait_end

wine "$scr" /c >/dev/null 2>&1 &
scr_pid=$!
if wait_window Konfiguration; then
  sleep 1
  shoot configuration
  xdotool search --onlyvisible --name Konfiguration windowfocus --sync key alt+F4 >/dev/null 2>&1 || true
else
  lost configuration.png "the configuration dialog did not appear"
fi
wait_end

# Wine draws no child window of another process on the X screen, so the
# preview cannot be read from the screen: the helper hosts it in a window of
# its own and has it print itself into a bitmap.
if out="$(timeout 120 wine "$helper" preview "$(win_path "$scr")" "$(win_path "$shots/preview.bmp")" 152 112 2>&1)" &&
  [ -s "$shots/preview.bmp" ] && convert "$shots/preview.bmp" "$shots/preview.png"; then
  saved+=("preview.png")
else
  lost preview.png "${out:-the preview picture could not be converted}"
fi
rm -f "$shots/preview.bmp"

echo "Saved in $shots:"
for f in ${saved[@]+"${saved[@]}"}; do
  case "$f" in
    saver-*) what="the saver run" ;;
    configuration.png) what="the configuration dialog" ;;
    preview.png) what="the preview in a 152 x 112 host" ;;
  esac
  echo "  $f ($what)"
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "run.sh: ${#missing[@]} picture(s) could not be made: ${missing[*]}" >&2
  exit 1
fi
