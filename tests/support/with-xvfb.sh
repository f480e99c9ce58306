#!/usr/bin/env bash
# Runs a Windows test program under Wine on a virtual X display of its own
# (windows need a display), in a private copy of the Wine prefix, and stops
# both afterwards. The copy matters: a Wine session started by a program
# without a display (the other Windows tests) would leave its windows none.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
. "$root/scripts/wine-env.sh"
tessaren_wine_prefix
master="$WINEPREFIX"
private="$(mktemp -d "$root/build/wineprefix-display.XXXXXX")"
rmdir "$private"
# Hard links keep the copy cheap; the registry files, which Wine rewrites in
# place, are real copies.
cp -al "$master" "$private"
for f in system.reg user.reg userdef.reg; do
  if [ -f "$private/$f" ]; then cp --remove-destination "$master/$f" "$private/$f"; fi
done
export TESSAREN_WINEPREFIX="$private"
xvfb=""
cleanup() {
  WINEPREFIX="$private" wineserver -k 2>/dev/null || true
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$private"
}
trap cleanup EXIT
for n in $(seq 420 520); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 1 100); do
    { [ -e "/tmp/.X11-unix/X$n" ] || ! kill -0 "$xvfb" 2>/dev/null; } && break
    sleep 0.1
  done
  if kill -0 "$xvfb" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
    status=0
    DISPLAY=":$n" bash "$root/scripts/wine-run.sh" "$@" || status=$?
    exit $status
  fi
  wait "$xvfb" 2>/dev/null || true
  xvfb=""
done
echo "no free X display" >&2
exit 1
