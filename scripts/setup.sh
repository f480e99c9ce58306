#!/usr/bin/env bash
# Installs everything the build, the saver run and the tests need on Debian 12.
# Safe to run again: it only adds what is missing.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PKGS=(
  cmake ninja-build g++ clang pkg-config
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  libxbyak-dev googletest libgtest-dev libbenchmark-dev
  libpixman-1-dev libsdl2-dev
  xvfb xdotool x11-utils x11-apps imagemagick libx11-dev libxtst-dev libxext-dev
  libpng-dev libgif-dev
  libwayland-dev wayland-protocols libxkbcommon-dev sway grim wtype
  python3 libxfixes3 nsis
  dpkg-dev lintian groff-base man-db
  wine wine32:i386 wine64
)

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  need_update=1
fi
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
