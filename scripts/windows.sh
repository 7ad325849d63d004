#!/usr/bin/env bash
# The Windows program: cross-compiled with mingw-w64, tested under Wine.
set -euo pipefail
case "${1:-build}" in
  build|test) echo "windows: not built yet" ;;
esac
