#!/usr/bin/env bash
# Starts the window from a build folder; where there is no display to open it
# on, prints the rows it would show instead.
set -euo pipefail
build=${1:?usage: scripts/run.sh <build folder>}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "vantro: the window needs a display and there is none here ('make screenshot' runs it under Xvfb); its rows:" >&2
  exec "$build/src/tools/vantro-rows"
fi
exec "$build/src/ui/qt/vantro"
