#!/usr/bin/env bash
# Runs one Windows exe under Wine with a time bound: CTest's emulator for the
# cross build.   wine-run.sh PREFIX EXE [ARGS...]
# PREFIX is used when WINEPREFIX is not set. The debug channels and DLL
# overrides come from scripts/windows.sh; the defaults let a developer run a
# test by hand.
set -uo pipefail
default_prefix=$1
shift
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEPREFIX="${WINEPREFIX:-$default_prefix}"
wine_bin=$(command -v wine64 || command -v /usr/lib/wine/wine64 || command -v wine)
exec timeout --kill-after=10 "${VANTRO_WINE_TIMEOUT:-120}" "$wine_bin" "$@"
