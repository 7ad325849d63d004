#!/usr/bin/env bash
# The churn soak: a thousand refreshes while connections and processes come
# and go, once plainly and once under AddressSanitizer + LeakSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
refreshes=${SOAK_REFRESHES:-1000}
flags=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTRO_WITH_QT=OFF -DVANTRO_WITH_TESTS=OFF)

cmake -S . -B build-soak "${flags[@]}" >/dev/null
cmake --build build-soak --target vantro-soak
echo "== soak"
timeout 900 build-soak/soak/vantro-soak "$refreshes" 600

cmake -S . -B build-soak-asan "${flags[@]}" -DVANTRO_SANITIZE=address,undefined >/dev/null
cmake --build build-soak-asan --target vantro-soak
echo "== soak under AddressSanitizer and LeakSanitizer"
ASAN_OPTIONS=detect_leaks=1 timeout 1500 build-soak-asan/soak/vantro-soak "$refreshes" 900
