#!/usr/bin/env bash
# The Wayland saver's processor time: it covers the one 1920x1080 output of a
# headless sway (pixman renderer) for 10 s (after a second to settle), and
# the saver's and the compositor's processor time over those 10 s are
# printed as a share of one core; then the X11 saver is measured the same way
# (scripts/bench-x11.sh) in the same run, for the comparison.
#   bash scripts/bench-wayland.sh [PRESET]   (default linux; builds the savers)
# sway refuses to run as root: as root, it and the saver run as nobody.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/lib/cputime.sh"
preset="${1:-linux}"
seconds="${TESSAREN_BENCH_SECONDS:-10}"

[ -f "$root/build/$preset/build.ninja" ] || cmake --preset "$preset" >/dev/null
cmake --build "$root/build/$preset" -j2 --target tessaren_wayland tessaren >/dev/null
saver="$root/build/$preset/app/tessaren-wayland"

as_user=()
if [ "$(id -u)" -eq 0 ]; then as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --); fi
dir="$(mktemp -d /tmp/tessaren-bench-wayland-XXXXXX)"
runtime="$dir/runtime"
mkdir -m 700 "$runtime"
if [ "$(id -u)" -eq 0 ]; then chmod 755 "$dir"; chown 65534:65534 "$runtime"; fi
printf 'xwayland disable\noutput HEADLESS-1 mode 1920x1080\n' > "$dir/config"

sway_pid="" saver_pid=""
cleanup() {
  if [ -n "$saver_pid" ]; then kill -TERM "$saver_pid" 2>/dev/null || true; wait "$saver_pid" 2>/dev/null || true; fi
  if [ -n "$sway_pid" ]; then kill -TERM "$sway_pid" 2>/dev/null || true; wait "$sway_pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT

env -u WAYLAND_DISPLAY -u DISPLAY -u SWAYSOCK HOME="$runtime" XDG_RUNTIME_DIR="$runtime" \
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS=1 \
  "${as_user[@]}" sway -c "$dir/config" >"$dir/sway.log" 2>&1 &
sway_pid=$!
socket=""
for _ in $(seq 1 100); do
  socket="$(cd "$runtime" && ls wayland-? 2>/dev/null | head -1 || true)"
  [ -n "$socket" ] && break
  kill -0 "$sway_pid" 2>/dev/null || { cat "$dir/sway.log" >&2; echo "sway did not start" >&2; exit 1; }
  sleep 0.1
done
[ -n "$socket" ] || { echo "sway did not start" >&2; exit 1; }

XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" "${as_user[@]}" "$saver" --seed 1 &
saver_pid=$!
sleep 1
read -r wayland_saver compositor < <(tessaren_cpu_shares "$saver_pid" "$sway_pid" "$seconds")
kill -TERM "$saver_pid"
wait "$saver_pid" || true
saver_pid=""
wayland_line="$(printf "Wayland saver 1920x1080x32 (wl_shm) over %d s: saver %5.2f %% of one core, compositor %5.2f %%" \
  "$seconds" "$wayland_saver" "$compositor")"
echo "$wayland_line"

# The X11 saver in the same run.
x11="$(bash "$root/scripts/bench-x11.sh" "$preset")"
echo "$x11"
x11_saver="$(echo "$x11" | sed -n 's/.*(MIT-SHM).*: saver *\([0-9.]*\) %.*/\1/p')"
awk -v w="$wayland_saver" -v x="$x11_saver" 'BEGIN {
  printf "Wayland saver %.2f %% against the X11 saver (MIT-SHM) %.2f %%: %s\n", w, x,
         w <= x ? "at most the X11 figure" : "above the X11 figure" }'
