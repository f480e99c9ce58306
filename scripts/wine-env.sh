# Sourced by the scripts that run Windows programs under Wine.
# Makes (once) a private Wine prefix inside the build tree and exports WINEPREFIX.
# The prefix is 64-bit with the 32-bit side, so both builds run in it.

_tessaren_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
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
