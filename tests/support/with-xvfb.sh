#!/usr/bin/env bash
# Runs a Windows test program under Wine on a virtual X display of its own
# (windows need a display), in a private copy of the Wine prefix, and stops
# both afterwards. The copy matters: a Wine session started by a program
# without a display (the other Windows tests) would leave its windows none.
# With --default-renderer first, the copy presents through Wine's default
# Direct3D renderer (OpenGL) instead of the prefix's GDI one.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
. "$root/scripts/lib/wine.sh"
. "$root/scripts/lib/xvfb.sh"
private="$(mktemp -d "$root/build/wineprefix-display.XXXXXX")"
cleanup() {
  WINEPREFIX="$private" wineserver -k 2>/dev/null || true
  tessaren_xvfb_stop
  rm -rf "$private"
}
trap cleanup EXIT
tessaren_wine_prefix_copy "$private"
if [ "${1:-}" = --default-renderer ]; then
  shift
  tessaren_wine_default_renderer "$private"
fi
export TESSAREN_WINEPREFIX="$private"
TESSAREN_XVFB_FIRST=420 tessaren_xvfb_start
bash "$root/scripts/wine-run.sh" "$@"
