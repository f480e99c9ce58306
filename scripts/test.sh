#!/usr/bin/env bash
# Builds every target and runs every test: native unit tests, the sanitizer
# build, a build without native code generation (every routine through the
# evaluator), the Windows tests of both builds under Wine, and the
# end-to-end tests of the real screensaver under Wine on a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
for preset in linux linux-asan linux-evaluator win32 win64; do
  echo "=== configure and build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

. scripts/wine-env.sh
tessaren_wine_prefix

status=0
for preset in linux linux-asan linux-evaluator win32 win64; do
  echo "=== tests: $preset"
  ctest --preset "$preset" -j 2 --timeout 900 || status=1
done
exit $status
