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

. scripts/lib/wine.sh
tessaren_wine_prefix

# The package's real install and removal (dpkg -i, dpkg -r) changes the
# system: it runs in CI, which is root, and otherwise only on request.
if [ "$(id -u)" -eq 0 ] && [ -n "${CI:-}" ]; then
  export TESSAREN_TEST_SYSTEM_PACKAGE="${TESSAREN_TEST_SYSTEM_PACKAGE:-1}"
fi

status=0
for preset in linux linux-asan linux-evaluator win32 win64; do
  echo "=== tests: $preset"
  # The end-to-end groups watch the screen and the clock; they run one at a
  # time so that a loaded machine does not make them miss a frame or a poll.
  ctest --preset "$preset" -LE e2e -j 2 --timeout 900 || status=1
  if [ "${preset#win}" != "$preset" ]; then
    ctest --preset "$preset" -L e2e -j 1 --timeout 900 || status=1
  fi
done
exit $status
