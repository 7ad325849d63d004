#!/usr/bin/env bash
# Fails on any clang-format difference in the tracked C++ sources and on any
# finding of the project's clang-tidy checks (.clang-tidy) in src/.
# Usage: scripts/lint.sh <configured Linux build folder>
# clang-tidy reads the folder's compile_commands.json, so only the sources a
# Linux build compiles are checked; src/os/windows and src/ui/win32 are
# checked by the mingw-w64 build's warnings, not here.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/lint.sh <configured Linux build folder>}
jobs=${JOBS:-$(nproc)}
format=${CLANG_FORMAT:-clang-format}
tidy=${CLANG_TIDY:-clang-tidy}

for tool in "$format" "$tidy" python3; do
  command -v "$tool" >/dev/null || { echo "lint: '$tool' is missing." >&2; exit 2; }
done
if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: $build/compile_commands.json is missing; configure $build first (make build)." >&2
  exit 2
fi
status=0

# Layout: every tracked C++ file, as .clang-format lays it out.
mapfile -t sources < <(git ls-files -- '*.cpp' '*.h' '*.c')
unformatted=()
for f in "${sources[@]}"; do
  "$format" --dry-run -Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if [ ${#unformatted[@]} -ne 0 ]; then
  echo "lint: ${#unformatted[@]} of ${#sources[@]} files differ from clang-format's layout (clang-format -i FILE fixes them):"
  printf '  %s\n' "${unformatted[@]}"
  status=1
fi

# The window's sources include headers the build generates (uic, moc).
if grep -q vantro_qtui "$build/build.ninja" 2>/dev/null; then
  cmake --build "$build" --target vantro_qtui_autogen src/ui/qt/ui_Unit1.h >/dev/null
fi

# Checks: every source under src/ that the build compiles, JOBS at a time
# (one per core by default), each into its own report so parallel runs do
# not interleave.
mapfile -t units < <(python3 -c '
import json, os, sys
root = os.path.realpath("src") + os.sep
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(root) and path not in seen:
        seen.add(path)
        print(path)
' "$build/compile_commands.json" | sort)
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
printf '%s\n' "${units[@]}" | xargs -P "$jobs" -I{} sh -c \
  'out="$4/$(echo "$3" | tr / _).txt"
   "$1" -p "$2" --quiet "$3" > "$out" 2>/dev/null ||
     echo "$3:1:1: error: clang-tidy failed on this file [clang-tidy-run]" >> "$out"' \
  tidy "$tidy" "$build" {} "$reports"
# A header included by several sources is reported once per source.
findings=$(cat "$reports"/*.txt | grep -E '^/.*:[0-9]+:[0-9]+: (warning|error):' |
  sed -E "s|^$PWD/||; s|^([^:]+:[0-9]+):[0-9]+: [a-z]+: .*\[([^]]+)\]$|\1 \2|" | sort -u -V || true)
if [ -n "$findings" ]; then
  echo "lint: $(wc -l <<<"$findings") clang-tidy findings in src/ (${#units[@]} sources checked):"
  sed 's/^/  /' <<<"$findings"
  status=1
fi

[ $status -eq 0 ] && echo "lint: ${#sources[@]} files formatted, ${#units[@]} sources in src/ without a clang-tidy finding."
exit $status
