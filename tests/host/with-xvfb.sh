#!/usr/bin/env bash
# Runs a Windows test program under Wine on a virtual X display of its own
# (windows need a display), and stops the display afterwards.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
xvfb=""
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; [ -n "$xvfb" ] && wait "$xvfb" 2>/dev/null; true' EXIT
for n in $(seq 420 520); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 1 100); do
    { [ -e "/tmp/.X11-unix/X$n" ] || ! kill -0 "$xvfb" 2>/dev/null; } && break
    sleep 0.1
  done
  if kill -0 "$xvfb" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
    DISPLAY=":$n" bash "$here/../../scripts/wine-run.sh" "$@"
    exit $?
  fi
  wait "$xvfb" 2>/dev/null || true
  xvfb=""
done
echo "no free X display" >&2
exit 1
