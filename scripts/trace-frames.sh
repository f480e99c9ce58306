#!/usr/bin/env bash
# Counts the saver's requests to the Wine server per frame: runs a saver for a
# few seconds on a virtual display with Wine's server trace on, then splits the
# requests of its main thread (of the threads that ask for messages, the one
# that waits most often: once a frame) at every wait (`select`) and lists the
# kinds of piece, from the second half of the run on (the animation is steady
# by then). A frame is one piece; the cursor poll and the window check add one
# piece every 500 ms.
#   bash scripts/trace-frames.sh [SCR] [gdi|default] [SIZE]
#   (default: build/win32/app/TessarenBss.scr, gdi, 1920x1080)
#   TESSAREN_TRACE_SECONDS=8   how long the saver runs
#   TESSAREN_TRACE_KEEP=FILE   keeps the whole trace in FILE
set -euo pipefail
scr=${1:+$(realpath "$1")}
cd "$(dirname "$0")/.."
scr=${scr:-$PWD/build/win32/app/TessarenBss.scr}
renderer=${2:-gdi}
size=${3:-1920x1080}
seconds=${TESSAREN_TRACE_SECONDS:-8}
[ -f "$scr" ] || { echo "trace-frames: no $scr" >&2; exit 1; }
# Prefixes of its own: the trace comes from the server that this run starts.
export TESSAREN_WINEPREFIX="$PWD/build/trace-wineprefix"
. scripts/lib/wine.sh
tessaren_wine_prefix
if [ "$renderer" = default ]; then
  prefix="$PWD/build/trace-wineprefix-default"
  if [ ! -f "$prefix/.tessaren-default-renderer" ]; then
    tessaren_wine_prefix_copy "$prefix"
    tessaren_wine_default_renderer "$prefix"
    touch "$prefix/.tessaren-default-renderer"
  fi
  export WINEPREFIX="$prefix"
fi
. scripts/lib/xvfb.sh
trace=${TESSAREN_TRACE_KEEP:-$(mktemp)}
saver=""
stop() {
  wineserver -k 2>/dev/null || true
  if [ -n "$saver" ]; then wait "$saver" 2>/dev/null || true; fi
  tessaren_xvfb_stop
  [ -n "${TESSAREN_TRACE_KEEP:-}" ] || rm -f "$trace"
}
trap stop EXIT
TESSAREN_XVFB_FIRST=180 tessaren_xvfb_start -screen 0 "${size}x24"
# The server's trace goes to the standard error of every program of the prefix.
WINEDEBUG=+server wine "$scr" /s >/dev/null 2>"$trace" &
saver=$!
sleep "$seconds"
wineserver -k 2>/dev/null || true
wait "$saver" 2>/dev/null || true
saver=""
python3 - "$trace" <<'EOF'
import collections, re, sys
request = re.compile(r'^([0-9a-f]{4}): ([a-z_]+)\( ')
calls = [(m.group(1), m.group(2)) for line in open(sys.argv[1], errors='replace') if (m := request.match(line))]
loops = {t for t, r in calls if r == 'get_message'}
threads = collections.Counter(t for t, r in calls if r == 'select' and t in loops)
if not threads:
    sys.exit('trace-frames: no message loop waited')
main = threads.most_common(1)[0][0]
pieces, piece = [], []
for t, r in calls:
    if t != main:
        continue
    piece.append(r)
    if r == 'select':
        pieces.append(tuple(piece))
        piece = []
steady = pieces[len(pieces) // 2:]
print(f'{len(steady)} waits, {sum(map(len, steady)) / len(steady):.2f} requests per wait')
for kind, n in collections.Counter(steady).most_common(6):
    print(f'{n:5d} x {len(kind):2d}: {" ".join(kind)}')
EOF
