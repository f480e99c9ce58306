#!/usr/bin/env bash
# Soak run of the 32-bit saver (not part of CI): runs TessarenBss.scr /s on a
# virtual 1920x1080 screen for MINUTES minutes and every 30 s samples its
# resident memory, threads, open handles and GDI and USER objects (the latter
# three asked of the system by tools/soak/SoakProbe under Wine). Fails when
# any of them grows after the first minutes of settling in, or when the saver
# ends by itself.
#   bash scripts/soak.sh MINUTES [PRESET]      (default preset: win32)
#   TESSAREN_SOAK_SETTLE=3   minutes whose figures are the baseline
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:?usage: soak.sh MINUTES [PRESET]}"
preset="${2:-win32}"
settle="${TESSAREN_SOAK_SETTLE:-3}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target TessarenBss SoakProbe -j 2 >/dev/null
bin="$PWD/build/$preset"
export TESSAREN_WINEPREFIX="$PWD/build/soak-wineprefix"
. scripts/lib/wine.sh
tessaren_wine_prefix
. scripts/lib/xvfb.sh

saver=""
finish() {
  [ -n "$saver" ] && kill "$saver" 2>/dev/null || true
  tessaren_xvfb_stop
  wineserver -k 2>/dev/null || true
  wait 2>/dev/null || true
}
trap finish EXIT
TESSAREN_XVFB_FIRST=230 tessaren_xvfb_start -screen 0 1920x1080x24
xvfb=$TESSAREN_XVFB_PID

wine "$bin/app/TessarenBss.scr" /s >/dev/null 2>&1 &
saver=$!
sleep 5
# The saver's own process: the one of this prefix running the .scr.
unixpid=""
for p in $(pgrep -f 'TessarenBss.scr' || true); do
  tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && unixpid=$p
done
[ -n "$unixpid" ] || { echo "soak: the saver did not start"; exit 1; }

samples=$((minutes * 2))
base_at=$((settle * 2))
# gdi / user: -1 where the system cannot tell (Wine has no GDI count; USER
# objects are then the saver's windows).
printf "%6s %10s %8s %8s %6s %6s %8s\n" "min" "rss_kb" "threads" "handles" "gdi" "user" "uthreads"
declare -a base=()
fail=0
for i in $(seq 0 "$samples"); do
  [ "$i" -gt 0 ] && sleep 30
  if ! kill -0 "$unixpid" 2>/dev/null; then echo "soak: the saver ended by itself"; exit 1; fi
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$unixpid/status")
  # Threads as the host system sees them (Wine's own service threads too).
  uthreads=$(awk '/^Threads:/ {print $2}' "/proc/$unixpid/status")
  probe=$(wine "$bin/tools/soak/SoakProbe.exe" TessarenBss.scr 2>/dev/null | head -n 1 | tr -d '\r')
  threads=$(echo "$probe" | awk '{print $4}'); handles=$(echo "$probe" | awk '{print $6}')
  gdi=$(echo "$probe" | awk '{print $8}'); user=$(echo "$probe" | awk '{print $10}')
  now=("$rss" "${threads:--1}" "${handles:--1}" "${gdi:--1}" "${user:--1}" "$uthreads")
  printf "%6.1f %10s %8s %8s %6s %6s %8s\n" "$(echo "$i / 2" | bc -l)" "${now[@]}"
  if [ "$i" -eq "$base_at" ]; then base=("${now[@]}"); fi
  if [ "${#base[@]}" -gt 0 ] && [ "$i" -gt "$base_at" ]; then
    names=(rss threads handles gdi user uthreads)
    for k in 0 1 2 3 4 5; do
      # Memory may wander by a page or two of allocator slack; counts may not move.
      slack=0; [ "$k" -eq 0 ] && slack=256
      if [ "${now[$k]}" -gt $((base[k] + slack)) ]; then
        echo "soak: ${names[$k]} grew from ${base[$k]} to ${now[$k]}"
        fail=1
      fi
    done
  fi
done
[ "$fail" -eq 0 ] && echo "soak: no growth over $minutes minutes after $settle minutes of settling in"
exit "$fail"
