# One way to start a virtual X display, for every script and test.
#
# Sourced:  tessaren_xvfb_start [Xvfb options]   starts Xvfb on the first free
#           display number (from ${TESSAREN_XVFB_FIRST:-100}), waits until it
#           answers, exports DISPLAY and sets TESSAREN_XVFB_PID;
#           tessaren_xvfb_stop                   stops it again.
# Run:      bash scripts/lib/xvfb.sh [Xvfb options]  starts one, prints
#           "NUMBER PID" and leaves it running (for the e2e runner).
# Without options the screen is 1024x768x24.

tessaren_xvfb_start() {
  local n opts=("$@")
  [ ${#opts[@]} -gt 0 ] || opts=(-screen 0 1024x768x24)
  for n in $(seq "${TESSAREN_XVFB_FIRST:-100}" 999); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" "${opts[@]}" -nolisten tcp >/dev/null 2>&1 &
    TESSAREN_XVFB_PID=$!
    local _
    for _ in $(seq 1 100); do
      { [ -e "/tmp/.X11-unix/X$n" ] || ! kill -0 "$TESSAREN_XVFB_PID" 2>/dev/null; } && break
      sleep 0.1
    done
    # Another run may have taken the number meanwhile: then the socket is
    # its server's and ours is going, so the display is ours only when the
    # server's lock file names our Xvfb.
    local owner
    owner="$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null || true)"
    if kill -0 "$TESSAREN_XVFB_PID" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ] &&
      [ "$owner" = "$TESSAREN_XVFB_PID" ]; then
      export DISPLAY=":$n"
      TESSAREN_XVFB_NUMBER=$n
      return 0
    fi
    kill "$TESSAREN_XVFB_PID" 2>/dev/null || true
    wait "$TESSAREN_XVFB_PID" 2>/dev/null || true
  done
  TESSAREN_XVFB_PID=""
  echo "no free X display" >&2
  return 1
}

tessaren_xvfb_stop() {
  if [ -n "${TESSAREN_XVFB_PID:-}" ]; then
    kill "$TESSAREN_XVFB_PID" 2>/dev/null || true
    wait "$TESSAREN_XVFB_PID" 2>/dev/null || true
  fi
  TESSAREN_XVFB_PID=""
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  tessaren_xvfb_start "$@"
  echo "$TESSAREN_XVFB_NUMBER $TESSAREN_XVFB_PID"
fi
