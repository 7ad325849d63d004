#!/usr/bin/env bash
# The Windows program: cross-compiled with mingw-w64, tested under Wine.
#   scripts/windows.sh build   configures build-win and builds vantro.exe and vantro-rows.exe
#   scripts/windows.sh release DIST  the zip, its winget manifests and SHA256SUMS into DIST
#   scripts/windows.sh reproducible  builds vantro.exe twice in two new folders and compares
#   scripts/windows.sh test    the release checks, the two checks above, and CTest under Wine, in a private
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

# What the window's exe must carry, as Windows, Explorer and a reviewer read
# it: one row per item, a description and the test that shows it. Each test
# reads the headers, sections and resources check_release extracts.
release_items=(
  "ASLR: dynamic base, with base relocations|has_header DYNAMIC_BASE && has_header 'Base Relocation Directory \[\.reloc\]'"
  "high-entropy 64-bit ASLR|has_header HIGH_ENTROPY_VA"
  "NX (data execution prevention)|has_header NX_COMPAT"
  "terminal-server aware|has_header TERMINAL_SERVICE_AWARE"
  "no section both writable and executable|no_writable_code"
  "no debug sections|! grep -q '\.debug' <<<\"\$sections\""
  "stack-protector canaries (the canary check linked in)|grep -qa 'stack smashing detected' \"\$exe\""
  "OS version 6.0 or later|version_at_least MajorOSystemVersion MinorOSystemVersion"
  "subsystem version 6.0 or later|version_at_least MajorSubsystemVersion MinorSubsystemVersion"
  "first icon group with 16, 32 and 48 px and a 256 px PNG|icon_sizes_are '16 32 48 256' && largest_icon_is_png"
  "version string CompanyName|version_string CompanyName"
  "version string FileDescription|version_string FileDescription"
  "version string FileVersion|version_string FileVersion"
  "version string LegalCopyright|version_string LegalCopyright"
  "version string OriginalFilename|version_string OriginalFilename"
  "version string ProductName|version_string ProductName"
  "version string ProductVersion|version_string ProductVersion"
  "manifest: Common Controls 6|grep -q 'name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"' <<<\"\$manifest\""
  "manifest: one asInvoker execution level|[ \"\$(grep -c requestedExecutionLevel <<<\"\$manifest\")\" = 1 ] && grep -q 'level=\"asInvoker\"' <<<\"\$manifest\""
  "manifest: PerMonitorV2 DPI awareness|grep -q '<dpiAwareness[^>]*>PerMonitorV2' <<<\"\$manifest\""
  "manifest: supportedOS Windows 10/11|grep -qi 'supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"' <<<\"\$manifest\""
  "manifest: longPathAware true|grep -q '<longPathAware[^>]*>true</longPathAware>' <<<\"\$manifest\""
)

has_header() { grep -q "$1" <<<"$headers"; }

# objdump marks a section that may not be written READONLY; code must be.
no_writable_code() {
  ! awk '/^ *[0-9]+ /{name=$2; next} /CODE/ && !/READONLY/{print name}' <<<"$sections" | grep -q .
}

version_at_least() {
  local major minor
  major=$(awk -v k="$1" '$1==k{print $2}' <<<"$headers")
  minor=$(awk -v k="$2" '$1==k{print $2}' <<<"$headers")
  [ -n "$major" ] && { [ "$major" -gt 6 ] || { [ "$major" -eq 6 ] && [ "${minor:-0}" -ge 0 ]; }; }
}

# The ICO that the exe's first RT_GROUP_ICON describes, as wrestool rebuilds it.
icon_sizes_are() {
  [ "$(icotool -l "$tmp/icon.ico" 2>/dev/null | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | sort -n | tr '\n' ' ')" = "$1 " ]
}

# Directory entries of an ICO: 6-byte header, 16 bytes each (width, height,
# ..., size at 8, offset at 12); width 0 means 256.
largest_icon_is_png() {
  local count i width offset
  count=$(od -An -tu2 -j4 -N2 "$tmp/icon.ico" | tr -d ' ')
  for ((i = 0; i < count; i++)); do
    width=$(od -An -tu1 -j$((6 + 16 * i)) -N1 "$tmp/icon.ico" | tr -d ' ')
    [ "$width" = 0 ] || continue
    offset=$(od -An -tu4 -j$((6 + 16 * i + 12)) -N4 "$tmp/icon.ico" | tr -d ' ')
    [ "$(od -An -tx1 -j"$offset" -N4 "$tmp/icon.ico" | tr -d ' ')" = 89504e47 ] && return 0
  done
  return 1
}

# The version block's strings in order: a key is followed by its value
# (padding lies between them, nothing else).
version_string() {
  local value
  value=$(awk -v k="$1" 'found{print; exit} $0==k{found=1}' <<<"$version_strings")
  [ -n "$value" ] && ! grep -qxE 'CompanyName|FileDescription|FileVersion|InternalName|LegalCopyright|OriginalFilename|ProductName|ProductVersion|VarFileInfo' <<<"$value"
}

# One error line per item the exe lacks; fails when any is missing.
check_release() {
  local exe=$1 headers sections manifest version_strings tmp item missing=0 group
  headers=$(x86_64-w64-mingw32-objdump -p "$exe")
  sections=$(x86_64-w64-mingw32-objdump -h "$exe")
  tmp=$(mktemp -d)
  manifest=$(wrestool -x --raw --type=24 "$exe" 2>/dev/null || true)
  version_strings=$(wrestool -x --raw --type=16 "$exe" 2>/dev/null | strings -el -n 1 || true)
  group=$(wrestool -l --type=14 "$exe" 2>/dev/null | sed -n '1s/.*--name=\([^ ]*\).*/\1/p')
  wrestool -x --type=14 --name="${group:-none}" "$exe" >"$tmp/icon.ico" 2>/dev/null || true
  for item in "${release_items[@]}"; do
    if ! eval "${item#*|}"; then
      echo "error: $exe lacks: ${item%%|*}" >&2
      missing=$((missing + 1))
    fi
  done
  rm -rf "$tmp"
  [ "$missing" -eq 0 ] || return 1
  echo "$(basename "$exe"): all ${#release_items[@]} release items present"
}

# The release in a folder: vantro.exe (signed when VANTRO_SIGN_CERT and
# VANTRO_SIGN_KEY name a certificate and its key) with the license and the
# read-me in a zip that has the same bytes at every build of one commit, the
# winget manifest set of that zip in winget/, and SHA256SUMS over every file
# of the folder.
release() {
  local dist=$1 version name stage epoch exe
  version=$(sed -n 's/^set(VANTRO_VERSION "\(.*\)")$/\1/p' "$build/release-facts.cmake")
  name=vantro-$version-windows-x86_64
  mkdir -p "$dist"
  stage=$(mktemp -d)
  mkdir "$stage/$name"
  exe=$stage/$name/vantro.exe
  cp "$build/src/ui/win32/vantro.exe" "$exe"
  if [ -n "${VANTRO_SIGN_CERT:-}" ] && [ -n "${VANTRO_SIGN_KEY:-}" ]; then
    sign "$exe"
  else
    echo "windows: VANTRO_SIGN_CERT and VANTRO_SIGN_KEY not given; vantro.exe is not signed"
  fi
  # The texts with CRLF line ends, for Notepad.
  sed 's/$/\r/' LICENSE >"$stage/$name/LICENSE.txt"
  sed 's/$/\r/' docs/windows-readme.txt >"$stage/$name/README.txt"
  # Same bytes every time: the commit's time on every entry (zip keeps local
  # time, so in UTC), fixed modes, no extra attributes, a fixed order.
  epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 315532800)}
  chmod 755 "$stage/$name"
  chmod 644 "$stage/$name"/*
  TZ=UTC touch -d "@$epoch" "$stage/$name" "$stage/$name"/*
  rm -f "$dist/$name.zip"
  (cd "$stage" && TZ=UTC zip -q -X "$dist/$name.zip" "$name/" "$name/vantro.exe" \
    "$name/LICENSE.txt" "$name/README.txt")
  rm -rf "$stage"
  cmake -DFACTS="$root/$build/release-facts.cmake" -DZIP="$dist/$name.zip" \
    -DOUT="$dist/winget" -DRELEASE_URL="${VANTRO_RELEASE_URL:-}" -P "$root/cmake/Winget.cmake"
  (cd "$dist" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort |
    xargs -r -d '\n' sha256sum -- >SHA256SUMS)
}

# Authenticode signature with osslsigncode; VANTRO_SIGN_PASS holds the key's
# password, VANTRO_SIGN_TIMESTAMP an RFC 3161 time-stamp server's URL.
sign() {
  local exe=$1 args=()
  scripts/install-deps.sh osslsigncode
  args=(-certs "$VANTRO_SIGN_CERT" -key "$VANTRO_SIGN_KEY" -h sha256 -n "Kesto's Vantro -a")
  if [ -n "${VANTRO_SIGN_PASS:-}" ]; then args+=(-pass "$VANTRO_SIGN_PASS"); fi
  if [ -n "${VANTRO_SIGN_TIMESTAMP:-}" ]; then args+=(-ts "$VANTRO_SIGN_TIMESTAMP"); fi
  osslsigncode sign "${args[@]}" -in "$exe" -out "$exe.signed" >/dev/null
  mv "$exe.signed" "$exe"
  echo "windows: vantro.exe signed with $VANTRO_SIGN_CERT"
}

# Two builds of the window's exe from scratch in two new folders, compared
# byte for byte (the link time, paths and file order must not leak in).
reproducible() {
  local a b
  a=$(mktemp -d "$root/build-win-repro.XXXXXX")
  b=$(mktemp -d "$root/build-win-repro.XXXXXX")
  for dir in "$a" "$b"; do
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTRO_WITH_TESTS=OFF \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DVANTRO_WITH_QT=OFF >/dev/null
    cmake --build "$dir" -j "$jobs" --target vantro >/dev/null
  done
  if cmp "$a/src/ui/win32/vantro.exe" "$b/src/ui/win32/vantro.exe"; then
    echo "reproducible: vantro.exe built twice, in $(basename "$a") and $(basename "$b"):" \
      "the same $(stat -c %s "$a/src/ui/win32/vantro.exe") bytes," \
      "sha256 $(sha256sum "$a/src/ui/win32/vantro.exe" | cut -c1-16)..."
    rm -rf "$a" "$b"
  else
    echo "error: two builds of vantro.exe differ (kept: $a $b)" >&2
    return 1
  fi
}

# The release made twice, a second apart, must give the same zip; its
# SHA256SUMS and winget set must describe it (tests/release/check_dist_test.py
# also feeds the checker faulty copies).
release_checks() {
  local a=$root/$build/release-a b=$root/$build/release-b
  rm -rf "$a" "$b"
  release "$a" >/dev/null
  sleep 1
  release "$b" >/dev/null
  if ! cmp "$a"/*.zip "$b"/*.zip; then
    echo "error: the zip made twice from one exe differs" >&2
    return 1
  fi
  echo "reproducible: the zip made twice: the same $(stat -c %s "$a"/*.zip) bytes"
  /usr/bin/python3 tests/release/check_dist.py "$a"
  /usr/bin/python3 tests/release/check_dist_test.py "$a"
  signing_check
}

# Unsigned without a certificate; with a throwaway one, a signature that
# verifies against it.
signing_check() {
  local dir=$root/$build/release-signed
  rm -rf "$dir"
  mkdir -p "$dir/key"
  unzip -q -o "$root/$build/release-a"/*.zip '*/vantro.exe' -d "$dir/unsigned"
  if osslsigncode verify -in "$dir"/unsigned/*/vantro.exe >/dev/null 2>&1; then
    echo "error: vantro.exe made without a certificate carries a signature" >&2
    return 1
  fi
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=vantro signing check" \
    -keyout "$dir/key/key.pem" -out "$dir/key/cert.pem" 2>/dev/null
  VANTRO_SIGN_CERT=$dir/key/cert.pem VANTRO_SIGN_KEY=$dir/key/key.pem release "$dir/dist" >/dev/null
  unzip -q -o "$dir/dist"/*.zip '*/vantro.exe' -d "$dir/signed"
  if ! osslsigncode verify -CAfile "$dir/key/cert.pem" -in "$dir"/signed/*/vantro.exe >/dev/null; then
    echo "error: vantro.exe signed with a given certificate does not verify" >&2
    return 1
  fi
  /usr/bin/python3 tests/release/check_dist.py "$dir/dist" >/dev/null
  echo "signing: unsigned without a certificate; signed and verified with one"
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
    release_checks
    reproducible
    cmake --build "$build" -j "$jobs"
    trap stop_wine EXIT
    stop_wine
    run_tests
    ;;
  release)
    # scripts/windows.sh release DIST: the zip, its winget manifests and SHA256SUMS into DIST.
    build_programs
    release "$(realpath -m "${2:?usage: $0 release DIST}")"
    ;;
  reproducible)
    reproducible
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
    echo "usage: $0 build|test|release DIST|reproducible|bench" >&2
    exit 2
    ;;
esac
