#!/usr/bin/env bash
# Builds the Debian package of the native programs from the linux preset's
# tree (configured and built here when needed) and checks it with lintian:
#   bash scripts/package-deb.sh
# leaves build/linux/packages/tessaren_VERSION_ARCH.deb. Install it with
#   sudo apt install ./build/linux/packages/tessaren_*.deb
# and remove it with sudo apt remove tessaren.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc 2>/dev/null || echo 2)"
rm -f build/linux/packages/tessaren_*.deb
cmake --build build/linux --target package
deb="$(ls build/linux/packages/tessaren_*.deb)"
lintian --fail-on error,warning "$deb"
echo "$deb"
