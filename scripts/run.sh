#!/usr/bin/env bash
# Starts the program from a build folder.
set -euo pipefail
build=$1
if [ -x "$build/src/ui/qt/vantro" ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display here: 'make screenshot' runs the window under Xvfb and writes docs/screenshot.png."
    exit 0
  fi
  exec "$build/src/ui/qt/vantro"
fi
exec "$build/src/tools/vantro-rows"
