#!/usr/bin/env bash
# The churn soak: a thousand refreshes while connections and processes come
# and go, once plainly and once under AddressSanitizer + LeakSanitizer.
# Bounded: each run stops at its time budget (the figures are still printed
# and the run fails), and a run that hangs is killed half a minute later.
set -euo pipefail
cd "$(dirname "$0")/.."
refreshes=${SOAK_REFRESHES:-1000}
plainBudget=${SOAK_PLAIN_SECONDS:-330}
asanBudget=${SOAK_ASAN_SECONDS:-450}
flags=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTRO_WITH_QT=OFF -DVANTRO_WITH_TESTS=OFF)

cmake -S . -B build-soak "${flags[@]}" >/dev/null
cmake -S . -B build-soak-asan "${flags[@]}" -DVANTRO_SANITIZE=address,undefined >/dev/null
cmake --build build-soak --target vantro-soak -j 2
cmake --build build-soak-asan --target vantro-soak -j 2

status=0
echo "== soak"
timeout $((plainBudget + 30)) build-soak/soak/vantro-soak "$refreshes" "$plainBudget" "$plainBudget" ||
  status=1
echo "== soak under AddressSanitizer and LeakSanitizer"
# A small quarantine fills before refresh 10, so the memory figures compare
# like with like (the default 256 MB one grows through the whole run). A
# refresh frees little: its rows write their texts over the room of the
# rows before, so a 2 MB quarantine was still filling for hundreds of
# refreshes, which read as 3 to 5 MB of growth without one; 1 MB fills in
# time (without a quarantine the growth is the same, about 1 MB).
ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=1 UBSAN_OPTIONS=print_stacktrace=1 \
  timeout $((asanBudget + 30)) build-soak-asan/soak/vantro-soak "$refreshes" "$asanBudget" \
  "$asanBudget" || status=1
exit $status
