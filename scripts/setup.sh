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
  # MSI packages for deployment, and the clients the savers are run by on
  # Linux: the XScreenSaver daemon, swayidle and swaylock (authenticating
  # through a test PAM stack in the tests)
  wixl msitools xscreensaver swayidle swaylock libpam-wrapper
  wine wine32:i386 wine64
  # Wine's default Direct3D renderer (OpenGL through Mesa's software
  # rasteriser) and the X libraries its display driver loads, for the
  # 64-bit and the 32-bit side
  libgl1 libglx-mesa0 libgl1-mesa-dri
  libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386
  libx11-6:i386 libxext6:i386 libxrender1:i386 libxrandr2:i386 libxi6:i386 libxfixes3:i386
  libxcursor1:i386 libxcomposite1:i386 libxinerama1:i386 libfreetype6:i386 libfontconfig1:i386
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
