#!/usr/bin/env bash
# Builds every target and runs every test: native unit tests, the sanitizer
# build, a build without native code generation (every routine through the
# evaluator), the Windows tests of both builds under Wine, and the
# end-to-end tests of the real screensaver under Wine on a virtual X display.
# Each preset's workflow (CMakePresets.json) configures, builds and runs its
# test presets, which hold the filters, the jobs and the time limits; the
# native one comes first, since the Windows end-to-end groups compare the
# screen with its fade oracle.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

. scripts/lib/wine.sh
tessaren_wine_prefix

# The package's real install and removal (dpkg -i, dpkg -r) changes the
# system: it runs in CI, which is root, and otherwise only on request.
if [ "$(id -u)" -eq 0 ] && [ -n "${CI:-}" ]; then
  export TESSAREN_TEST_SYSTEM_PACKAGE="${TESSAREN_TEST_SYSTEM_PACKAGE:-1}"
fi

status=0
for preset in linux linux-asan linux-evaluator; do
  echo "=== workflow: $preset"
  cmake --workflow --preset "$preset" || status=1
done
# The two Windows builds run side by side where the machine has the cores
# for it (each build's end-to-end groups still one at a time, each group on
# a display and in a prefix of its own); their output follows when each ends.
windows=(win32 win64)
if [ "$(nproc 2>/dev/null || echo 1)" -ge 8 ]; then
  mkdir -p build
  pids=()
  for preset in "${windows[@]}"; do
    echo "=== workflow: $preset (in the background, log build/workflow-$preset.log)"
    cmake --workflow --preset "$preset" >"build/workflow-$preset.log" 2>&1 &
    pids+=($!)
  done
  for i in "${!windows[@]}"; do
    wait "${pids[$i]}" || status=1
    echo "=== workflow: ${windows[$i]}"
    cat "build/workflow-${windows[$i]}.log"
  done
else
  for preset in "${windows[@]}"; do
    echo "=== workflow: $preset"
    cmake --workflow --preset "$preset" || status=1
  done
fi
exit $status
