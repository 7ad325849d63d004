#!/usr/bin/env bash
# Fuzzes every parser of outside data for a bounded time each (FUZZ_SECONDS,
# default 60) on a copy of its corpus in tests/fuzz/corpus, and prints the
# executions per target. FUZZ_MERGE=1 afterwards folds what was found back
# into the kept corpus, minimised (-merge=1, inputs cut to 1 KiB so the kept
# corpus stays a few hundred KB). A crash leaves its input under
# build-fuzz/artifacts/<target>/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
build=build-fuzz
targets=(inetdiag procnet procfiles dpkg dpkgdiversions packageimage versionblock utf pacman
  appstream snapmeta desktopentry)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTRO_WITH_QT=OFF -DVANTRO_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_all -j 2

failed=0
summary=()
for t in "${targets[@]}"; do
  kept=tests/fuzz/corpus/$t
  work=$build/corpus-run/$t
  artifacts=$build/artifacts/$t
  rm -rf "$work"
  mkdir -p "$work" "$artifacts"
  cp -r "$kept"/. "$work"/
  echo "== fuzz_$t for ${seconds}s"
  log=$build/fuzz_$t.log
  status=0
  "$build/tests/fuzz/fuzz_$t" "$work" -max_total_time="$seconds" -print_final_stats=1 \
    -max_len=4096 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts/" \
    >"$log" 2>&1 || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [[ $status -ne 0 ]]; then
    failed=1
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" || tail -20 "$log"
    summary+=("fuzz_$t  ${execs:-?} executions  CRASH (see $log)")
  else
    summary+=("fuzz_$t  ${execs:-?} executions  $(ls "$work" | wc -l) inputs")
  fi
  if [[ ${FUZZ_MERGE:-0} == 1 && $status -eq 0 ]]; then
    merged=$build/corpus-merged/$t
    rm -rf "$merged"
    mkdir -p "$merged"
    "$build/tests/fuzz/fuzz_$t" -merge=1 -max_len=1024 "$merged" "$kept" "$work" >/dev/null 2>&1
    rm -rf "$kept"
    mv "$merged" "$kept"
  fi
done
echo "== executions per target (${seconds}s each)"
printf '%s\n' "${summary[@]}"
exit $failed
