#!/usr/bin/env bash
# Runs the window under a virtual X server (Xvfb) and writes its picture to
# docs/screenshot.png. Usage: scripts/screenshot.sh <build folder> [output.png]
#
# The picture shows what a user sees on an ordinary machine: a few programs
# from Debian's own packages listen and talk on 127.0.0.1 (Python's HTTP
# server, Perl and Python servers and clients, a UDP socket, the X server).
# As root they run in a private network namespace, so that only they show,
# not whatever else this machine happens to run; the window is widened so
# that every column is in view.
set -euo pipefail
build=${1:?usage: scripts/screenshot.sh <build folder> [output.png]}
out=${2:-docs/screenshot.png}
program="$build/src/ui/qt/vantro"

for tool in xvfb-run import convert xdotool ss; do
  if ! command -v "$tool" >/dev/null; then
    echo "screenshot: '$tool' is missing; scripts/install-deps.sh xvfb xauth imagemagick xdotool iproute2 installs it." >&2
    exit 1
  fi
done
if [ ! -x "$program" ]; then
  echo "screenshot: $program is not built; run 'make build' first." >&2
  exit 1
fi
mkdir -p "$(dirname "$out")"

# Inside the virtual display: start the services, then the window; wait
# until it is mapped, widen it, grab it by its title, then close everything.
capture='
  program=$1 out=$2 title="Kesto'"'"'s Vantro -a"
  services=()
  trap '"'"'kill "${services[@]}" 2>/dev/null; wait 2>/dev/null'"'"' EXIT
  (cd /tmp && exec /usr/bin/python3 -m http.server 8000 --bind 127.0.0.1 >/dev/null 2>&1) &
  services+=($!)
  perl -MIO::Socket::INET -e "my \$l = IO::Socket::INET->new(LocalAddr => q(127.0.0.1:7000), Listen => 5, ReuseAddr => 1) or die; my @held; while (my \$c = \$l->accept) { push @held, \$c }" &
  services+=($!)
  perl -MIO::Socket::INET -e "my \$s = IO::Socket::INET->new(LocalAddr => q(127.0.0.1:5140), Proto => q(udp)) or die; sleep 600" &
  services+=($!)
  # Clients retry until their server listens: on a busy machine Python
  # takes a while to start.
  perl -MIO::Socket::INET -e "my \$s; select(undef, undef, undef, 0.1) until \$s = IO::Socket::INET->new(q(127.0.0.1:8000)); sleep 600" &
  services+=($!)
  /usr/bin/python3 -c "
import socket, time
while True:
    try:
        s = socket.create_connection((\"127.0.0.1\", 7000)); break
    except OSError: time.sleep(0.1)
time.sleep(600)" &
  services+=($!)
  for _ in $(seq 1 300); do
    [ "$(ss -Htn state established | wc -l)" -ge 4 ] && break
    sleep 0.1
  done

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
    # Wide enough for every column, and the last one dragged wider, as a
    # user would, so that the descriptions are not cut.
    xdotool windowsize "$id" 1270 562
    sleep 1
    xdotool mousemove --window "$id" 1010 84 mousedown 1 mousemove --window "$id" 1150 84 \
      mousemove --window "$id" 1262 84 mouseup 1
    xdotool mousemove --window "$id" 600 400
    sleep 2  # let the resize and the paint finish
    timeout 30 import -window "$id" -strip "$out.tmp.png" && status=0
  else
    echo "screenshot: the window did not appear" >&2
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  exit $status
'
display='xvfb-run -a -l -s "-screen 0 1280x800x24 -dpi 96 -listen tcp" bash -c "$capture" capture "$program" "$out"'
if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  export capture program out
  unshare -n bash -c "ip link set lo up && $display"
else
  eval "$display"
fi
# A palette PNG keeps the picture small enough for the repository.
convert "$out.tmp.png" -strip PNG8:"$out"
rm -f "$out.tmp.png"
echo "wrote $out ($(stat -c %s "$out") bytes)"
