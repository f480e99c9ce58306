#!/usr/bin/env bash
# A long run of the draws' fuzzer (not part of CI): a number of draws on the
# native x86-64 build and on both Windows builds under Wine, each with the
# same seed, printing draws, runs, skipped runs and time per build.
#
# Usage: scripts/fuzz-long.sh [draws] [seed]
#   draws  draws per build (default 1000000)
#   seed   master seed (default: from the clock, printed)
# FUZZ_PRESETS chooses the builds (default "linux win32 win64").
# Builds only draws_fuzz, with two jobs unless FUZZ_JOBS says otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

draws="${1:-1000000}"
seed="${2:-$(date +%s%N)}"
presets="${FUZZ_PRESETS:-linux win32 win64}"
jobs="${FUZZ_JOBS:-2}"

for preset in $presets; do
  echo "=== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target draws_fuzz -j "$jobs" >/dev/null
done

case " $presets " in
  *" win"*) . scripts/lib/wine.sh; tessaren_wine_prefix ;;
esac

status=0
summary=""
for preset in $presets; do
  exe="build/$preset/tests/surfaces/draws_fuzz"
  run=("$exe")
  if [ "${preset#win}" != "$preset" ]; then run=(bash scripts/wine-run.sh "$exe"); fi
  echo "=== draws_fuzz --draws $draws --seed $seed: $preset"
  log="$(mktemp)"
  start=$(date +%s)
  if "${run[@]}" --draws "$draws" --seed "$seed" 2>&1 | tee "$log"; then result=ok; else result=FAILED; status=1; fi
  took=$(( $(date +%s) - start ))
  line="$(grep -E ' runs skipped ' "$log" | tail -1 || true)"
  summary+="$preset: $result, ${took} s wall; ${line#draws_fuzz: }"$'\n'
  summary+="  $(grep -E ' draws \(' "$log" | tail -1 | sed 's/^draws_fuzz: //')"$'\n'
  rm -f "$log"
done
echo "=== summary (seed $seed, $draws draws per build)"
printf '%s' "$summary"
exit $status
