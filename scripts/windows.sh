#!/usr/bin/env bash
# The Windows program: cross-compiled with mingw-w64, tested under Wine.
#   scripts/windows.sh build   configures build-win and builds vantro.exe and vantro-rows.exe
#   scripts/windows.sh test    builds everything and runs CTest under Wine, in a private
#                              network namespace when allowed, under Xvfb
#                              (VANTRO_WIN_TEST_FILTER=REGEX runs the matching tests only,
#                              VANTRO_WIN_DPI=144 runs them at another DPI)
#   scripts/windows.sh bench   the refresh against the fake layer at 1,000, 10,000 and
#                              100,000 rows, into a null list and into the shown window's
#                              list view, under Wine and Xvfb; prints a table
#                              (VANTRO_WIN_BENCH_RUNS runs per figure, 3 by default)
# Runs unattended: no display, no stdin, every Wine run with its own timeout.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${VANTRO_WIN_BUILD:-build-win}
jobs=${JOBS:-$(nproc)}
total_timeout=${VANTRO_WIN_TEST_TIMEOUT:-2400}

configure() {
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DVANTRO_WITH_QT=OFF
  fi
}

# What an exe may import: KnownDLLs, which the loader takes from the system
# directory whatever lies beside the exe, and the side-by-side common
# controls the manifest names. Anything else (VERSION, IPHLPAPI, a MinGW
# runtime) is bound at run time from the system directory, or is an error.
known_dlls='^(advapi32|comdlg32|gdi32|kernel32|msvcrt|ole32|oleaut32|rpcrt4|sechost|shell32|shlwapi|user32|ws2_32|comctl32)\.dll$'

check_imports() {
  local exe dlls dll
  for exe in "$@"; do
    dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
    echo "$(basename "$exe") imports: $(tr '\n' ' ' <<<"$dlls")"
    for dll in $dlls; do
      if ! grep -qiE "$known_dlls" <<<"$dll"; then
        echo "error: $exe imports $dll, which is not a KnownDLL: a copy beside the exe would be loaded" >&2
        return 1
      fi
    done
  done
}

# The window's exe: terminal-server aware, and no debug sections.
check_release() {
  local exe=$1 headers sections
  headers=$(x86_64-w64-mingw32-objdump -p "$exe")
  sections=$(x86_64-w64-mingw32-objdump -h "$exe")
  if ! grep -q TERMINAL_SERVICE_AWARE <<<"$headers"; then
    echo "error: $exe is not marked terminal-server aware" >&2
    return 1
  fi
  if grep -q '\.debug' <<<"$sections"; then
    echo "error: $exe carries debug sections" >&2
    return 1
  fi
}

build_programs() {
  configure
  cmake --build "$build" -j "$jobs" --target vantro vantro-rows
  check_imports "$build/src/ui/win32/vantro.exe" "$build/src/tools/vantro-rows.exe"
  check_release "$build/src/ui/win32/vantro.exe"
  echo "built: $build/src/ui/win32/vantro.exe $build/src/tools/vantro-rows.exe"
}

# The test prefix: private to the build, Mono/Gecko prompts skipped, and the
# window font's name mapped to the proportional IPA font.
export WINEPREFIX="$root/$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
wine_bin=$(command -v wine64 || command -v /usr/lib/wine/wine64 || command -v wine)

stop_wine() { timeout 30 wineserver -k >/dev/null 2>&1 || true; }

prepare_prefix() {
  # The wineserver and the first boot's helpers keep any inherited pipe
  # open; start them with their output on /dev/null so CTest's pipes close.
  wineserver -p </dev/null >/dev/null 2>&1 &
  timeout 300 "$wine_bin" cmd /c exit </dev/null >/dev/null 2>&1 || true
  if [ ! -f "$WINEPREFIX/.vantro-fonts" ]; then
    timeout 120 "$wine_bin" reg add 'HKCU\Software\Wine\Fonts\Replacements' \
      /v 'ＭＳ Ｐゴシック' /t REG_SZ /d 'IPAPGothic' /f </dev/null >/dev/null 2>&1
    touch "$WINEPREFIX/.vantro-fonts"
  fi
  # Menus are drawn in the system's menu font, which Wine links to
  # "MS UI Gothic" for Japanese, as Windows does: mapped to the IPA font too.
  if [ ! -f "$WINEPREFIX/.vantro-menu-font" ]; then
    timeout 120 "$wine_bin" reg add 'HKCU\Software\Wine\Fonts\Replacements' \
      /v 'MS UI Gothic' /t REG_SZ /d 'IPAPGothic' /f </dev/null >/dev/null 2>&1
    touch "$WINEPREFIX/.vantro-menu-font"
  fi
  # The screen's DPI as Wine reports it to the programs (96 unless asked).
  timeout 120 "$wine_bin" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
    /d "${win_dpi:-96}" /f </dev/null >/dev/null 2>&1 || true
}

# The virtual screen: 1280x1024 at 96 dpi, as many inches at another DPI.
win_dpi=${VANTRO_WIN_DPI:-96}
screen="$((1280 * win_dpi / 96))x$((1024 * win_dpi / 96))x24"

run_tests() {
  local ctest_cmd=(ctest --test-dir "$build" --output-on-failure -j 1 --timeout 300)
  # VANTRO_WIN_TEST_FILTER: a CTest -R pattern, to run a part of the suite.
  if [ -n "${VANTRO_WIN_TEST_FILTER:-}" ]; then ctest_cmd+=(-R "$VANTRO_WIN_TEST_FILTER"); fi
  local inner="ip link set lo up && exec \"\$@\""
  local netns=()
  if unshare -n true 2>/dev/null; then
    netns=(unshare -n sh -c "$inner" sh)
  else
    echo "windows: unshare -n is not permitted here; running without a private network namespace" >&2
  fi
  # The prefix is prepared inside the same namespace as the tests, so the
  # wineserver the tests talk to sees only their sockets.
  timeout --kill-after=30 "$total_timeout" \
    "${netns[@]}" xvfb-run -a -s "-screen 0 $screen -dpi $win_dpi" \
    bash -c "$(declare -f prepare_prefix); wine_bin='$wine_bin'; win_dpi='$win_dpi'; prepare_prefix; \"\$@\"" bash \
    "${ctest_cmd[@]}" </dev/null
}

case "${1:-build}" in
  build)
    build_programs
    ;;
  test)
    build_programs
    cmake --build "$build" -j "$jobs"
    trap stop_wine EXIT
    stop_wine
    run_tests
    ;;
  bench)
    configure
    cmake --build "$build" -j "$jobs" --target vantro-bench-win32
    trap stop_wine EXIT
    stop_wine
    timeout --kill-after=30 "${VANTRO_WIN_BENCH_TIMEOUT:-3600}" \
      xvfb-run -a -s "-screen 0 $screen -dpi $win_dpi" \
      bash -c "$(declare -f prepare_prefix); wine_bin='$wine_bin'; win_dpi='$win_dpi'; prepare_prefix; \"\$@\"" bash \
      "$wine_bin" "$build/bench/win32/vantro-bench-win32.exe" "${VANTRO_WIN_BENCH_RUNS:-3}" </dev/null
    ;;
  *)
    echo "usage: $0 build|test|bench" >&2
    exit 2
    ;;
esac
