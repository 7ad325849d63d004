#!/usr/bin/env bash
# Takes a screenshot of vantro.exe under Wine and Xvfb, in a private network
# namespace holding a few loopback sockets of its own, into
# docs/screenshot-windows.png (or the file given). Needs a built build-win.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${VANTRO_WIN_BUILD:-build-win}
out=${1:-docs/screenshot-windows.png}
exe="$root/$build/src/ui/win32/vantro.exe"
[ -f "$exe" ] || { echo "build first: scripts/windows.sh build" >&2; exit 1; }
mkdir -p "$(dirname "$out")"

export WINEPREFIX="$root/$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_bin=$(command -v wine64 || command -v /usr/lib/wine/wine64 || command -v wine)
timeout 30 wineserver -k >/dev/null 2>&1 || true

inner=$(cat <<'INNER'
set -u
ip link set lo up
# Loopback endpoints to show: a listener with one connection, and UDP.
exec 3< <(python3 -c '
import socket, time
l = socket.socket(); l.bind(("127.0.0.1", 8080)); l.listen()
c = socket.create_connection(("127.0.0.1", 8080)); a, _ = l.accept()
u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); u.bind(("127.0.0.1", 5353))
time.sleep(120)' 2>/dev/null)
sleep 1
wineserver -p </dev/null >/dev/null 2>&1 &
timeout 120 "$wine_bin" cmd /c exit </dev/null >/dev/null 2>&1
timeout 60 "$wine_bin" "$exe" </dev/null >/dev/null 2>&1 &
for _ in $(seq 60); do
  sleep 1
  xwininfo -root -tree 2>/dev/null | grep -q "Kesto's Vantro" && break
done
sleep 3
window=$(xwininfo -name "Kesto's Vantro -a" | awk '/Window id:/ {print $4}')
import -window "$window" "$out"
timeout 30 wineserver -k >/dev/null 2>&1 || true
INNER
)
export wine_bin exe out
timeout 300 unshare -n xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" bash -c "$inner" </dev/null
echo "screenshot: $out ($(stat -c %s "$out") bytes)"
