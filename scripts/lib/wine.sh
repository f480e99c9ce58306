# Sourced by the scripts that run Windows programs under Wine.
#   tessaren_wine_prefix        makes (once) the project's private Wine prefix
#                               inside the build tree and exports WINEPREFIX
#   tessaren_wine_prefix_copy D a private copy of it in D, for a run that
#                               changes the registry or the system folder
#   tessaren_wine_default_renderer D
#                               lets the copy in D present through Wine's
#                               default Direct3D renderer (OpenGL) instead
#                               of the prefix's GDI one
# The prefix is 64-bit with the 32-bit side, so both builds run in it.

_tessaren_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export WINEPREFIX="${TESSAREN_WINEPREFIX:-$_tessaren_root/build/wineprefix}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

tessaren_wine_prefix() {
  if [ -f "$WINEPREFIX/.tessaren-ready" ]; then return 0; fi
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.tessaren-ready" ]; then
      rm -rf "$WINEPREFIX"
      DISPLAY= wineboot -i >/dev/null 2>&1 || true
      wineserver -w || true
      # Software presentation for deterministic screenshots.
      DISPLAY= wine reg add 'HKCU\Software\Wine\Direct3D' /v renderer /t REG_SZ /d gdi /f >/dev/null 2>&1 || true
      wineserver -w || true
      touch "$WINEPREFIX/.tessaren-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
}

tessaren_wine_prefix_copy() {
  local dest="$1"
  tessaren_wine_prefix
  rm -rf "$dest"
  mkdir -p "$(dirname "$dest")"
  # Hard links keep the copy cheap; the registry files, which Wine rewrites
  # in place, are real copies.
  cp -al "$WINEPREFIX" "$dest"
  local f
  for f in system.reg user.reg userdef.reg; do
    if [ -f "$dest/$f" ]; then cp --remove-destination "$WINEPREFIX/$f" "$dest/$f"; fi
  done
}

tessaren_wine_default_renderer() {
  local dest="$1"
  # Only the copy's own registry changes; the value's absence means the
  # default renderer.
  WINEPREFIX="$dest" DISPLAY= wine reg delete 'HKCU\Software\Wine\Direct3D' /v renderer /f >/dev/null 2>&1 || true
  WINEPREFIX="$dest" wineserver -w || true
  if grep -q '^"renderer"=' "$dest/user.reg"; then
    echo "tessaren_wine_default_renderer: the renderer value stays in $dest" >&2
    return 1
  fi
}
