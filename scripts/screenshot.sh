#!/usr/bin/env bash
# Runs the window under a virtual X server (Xvfb) and writes its picture to
# docs/screenshot.png. Usage: scripts/screenshot.sh <build folder> [output.png]
set -euo pipefail
build=${1:?usage: scripts/screenshot.sh <build folder> [output.png]}
out=${2:-docs/screenshot.png}
program="$build/src/ui/qt/vantro"

for tool in xvfb-run import convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "screenshot: '$tool' is missing; scripts/install-deps.sh xvfb xauth imagemagick installs it." >&2
    exit 1
  fi
done
if [ ! -x "$program" ]; then
  echo "screenshot: $program is not built; run 'make build' first." >&2
  exit 1
fi
mkdir -p "$(dirname "$out")"

# Inside the virtual display: start the window, wait until it is mapped,
# grab it by its title, then close it.
capture='
  program=$1 out=$2 title="Kesto'"'"'s Vantro -a"
  "$program" &
  pid=$!
  id=
  # The first refresh runs before the window appears; on a busy machine
  # that takes a while.
  for _ in $(seq 1 600); do
    id=$(xwininfo -name "$title" 2>/dev/null | sed -n "s/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p")
    [ -n "$id" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  status=1
  if [ -n "$id" ]; then
    sleep 1  # let the first paint finish
    timeout 30 import -window "$id" -strip "$out.tmp.png" && status=0
  else
    echo "screenshot: the window did not appear" >&2
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  exit $status
'
xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" bash -c "$capture" capture "$program" "$out"
# A palette PNG keeps the picture small enough for the repository.
convert "$out.tmp.png" -strip PNG8:"$out"
rm -f "$out.tmp.png"
echo "wrote $out ($(stat -c %s "$out") bytes)"
