#!/usr/bin/env bash
# Runs a native test program on a virtual X display of its own:
#   on-xvfb.sh WIDTHxHEIGHTxDEPTH PROGRAM [ARGUMENTS...]
# and stops the display again however the program ends.
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
. "$root/scripts/lib/xvfb.sh"
screen="$1"
shift
trap tessaren_xvfb_stop EXIT
TESSAREN_XVFB_FIRST=460 tessaren_xvfb_start -screen 0 "$screen"
unset XSCREENSAVER_WINDOW
"$@"
