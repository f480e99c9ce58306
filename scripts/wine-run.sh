#!/usr/bin/env bash
# Runs one Windows program under Wine in the project's private prefix
# (used as CMake's cross-compiling emulator, so ctest runs Windows tests this way).
set -euo pipefail
. "$(dirname "$0")/lib/wine.sh"
tessaren_wine_prefix
exe="$1"; shift
case "$exe" in
  *.exe|*.scr) ;;
  *) [ -f "$exe.exe" ] && exe="$exe.exe" ;;
esac
exec wine "$exe" "$@"
