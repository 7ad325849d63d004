# shellcheck shell=bash disable=SC2154 # variables of scripts/bench.sh
# The measurements of scripts/bench.sh; each appends records to $figures.
# Times are hyperfine medians; two tools compared are run in the same
# hyperfine call, round after round, so the machine's drift (other builds on
# a shared machine) weighs on both alike.

# Every measured run has a time limit: a process stuck in the kernel (a file
# system that does not answer) must cost the benchmark a bounded time, the
# same for each tool.
limit="timeout -k 5 ${BENCH_TIMEOUT:-300}"

# Runs per round: small loads are quick and noisy, the largest slow.
runs_for() {  # endpoints
  if [ "$1" -le 1000 ]; then echo 5; elif [ "$1" -le 10000 ]; then echo 3; else echo 1; fi
}

# One run of a command as a viewer, with its peak memory and the load rows
# its output shows: the check that it saw the load, and the warm-up.
counted_run() {  # viewer tool n command...
  local viewer=$1 tool=$2 n=$3 seen owned
  shift 3
  local -a assignments
  read -ra assignments <<<"$(viewer_env "$viewer")"
  # shellcheck disable=SC2086 # the limit is words
  env "${assignments[@]}" /usr/bin/time -f %M -o "$tmp/peak" $limit "$@" >"$tmp/out" 2>/dev/null ||
    true
  read -r seen owned < <(count_rows "$tool" "$tmp/out")
  echo "count $viewer $n $tool $seen $owned $(tail -n 1 "$tmp/peak")" >>"$figures"
}

# hyperfine over the given commands as a viewer; prints their medians in
# seconds, in order.
medians() {  # viewer runs command...
  local viewer=$1 runs=$2
  shift 2
  local -a assignments commands
  local command
  read -ra assignments <<<"$(viewer_env "$viewer")"
  for command in "$@"; do commands+=("$limit $command"); done
  env "${assignments[@]}" hyperfine -N --style none -i --runs "$runs" \
    --export-csv "$tmp/time.csv" -- "${commands[@]}" >/dev/null 2>&1
  awk -F, 'NR > 1 { printf "%s ", $4 } END { print "" }' "$tmp/time.csv"
}

measure_pair() {  # viewer endpoints
  local viewer=$1 n=$2 prefix rows floor r
  prefix=$(viewer_prefix "$viewer")
  rows=$(viewer_rows "$viewer")
  floor=$(viewer_floor "$viewer")
  local -a assignments
  read -ra assignments <<<"$(viewer_env "$viewer")"
  # A run that makes the kept package index if there is none yet, so the
  # counted run is a warm one.
  # shellcheck disable=SC2086 # the prefix is words
  env "${assignments[@]}" $prefix "$rows" >/dev/null 2>&1 || true
  # shellcheck disable=SC2086
  counted_run "$viewer" vantro-rows "$n" $prefix "$rows"
  # shellcheck disable=SC2086
  counted_run "$viewer" ss "$n" $prefix ss -tuanp
  # shellcheck disable=SC2086
  counted_run "$viewer" floor "$n" $prefix "$floor"
  # The three run in one hyperfine call, and each round starts with the
  # next one, so none always runs on a cache another just warmed.
  local vantro ss fl
  local -a commands=("$prefix$rows" "${prefix}ss -tuanp" "$prefix$floor") times
  for r in $(seq "$rounds"); do
    local first=$(((r - 1) % 3))
    read -ra times < <(medians "$viewer" "$(runs_for "$n")" "${commands[@]:first}" \
      "${commands[@]:0:first}")
    # Back in the order vantro-rows, ss, floor.
    local -a ordered=("${times[@]:$(((3 - first) % 3))}" "${times[@]:0:$(((3 - first) % 3))}")
    vantro=${ordered[0]} ss=${ordered[1]} fl=${ordered[2]}
    echo "pair $viewer $n $r $(runs_for "$n") $vantro $ss $fl" >>"$figures"
  done
}

# netstat and lsof as root, for the record: slower than ss at every size.
measure_others() {  # endpoints
  local n=$1 runs=3 entry
  [ "$n" -le 10000 ] || runs=2
  for entry in "netstat|netstat -tunap" "lsof|lsof -nP -i4"; do
    # shellcheck disable=SC2086 # the command is words
    counted_run root "${entry%%|*}" "$n" ${entry#*|}
    echo "other $n ${entry%%|*} $runs $(medians root "$runs" "${entry#*|}")" >>"$figures"
  done
}

# The refresh inside one process, as root: read, into a null list, into the
# window's list model, and the peak memory of each.
measure_inprocess() {  # endpoints
  local n=$1 runs=5 step
  [ "$n" -le 10000 ] || runs=3
  for step in "times $runs|" "memory null|null_" "memory model|model_"; do
    # The toolkit's own notices go to a file, shown only when a step fails.
    # shellcheck disable=SC2086 # the step is words
    if ! "$bench_bin" ${step%%|*} >"$tmp/step" 2>"$tmp/step.err"; then
      echo "bench: vantro-bench ${step%%|*} failed:" >&2
      cat "$tmp/step.err" >&2
      exit 1
    fi
    sed "s/^/inproc $n ${step#*|}/" "$tmp/step" >>"$figures"
  done
}

# Each change: one package upgraded (as root), then the viewer's first run,
# then its warm runs. The kept index's inode tells whether the first run
# replaced it and the warm runs kept it.
measure_changes() {  # endpoints
  local n=$1 c viewer prefix rows index before first after warm
  for c in $(seq "$changes"); do
    for viewer in root user; do
      prefix=$(viewer_prefix "$viewer")
      rows=$(viewer_rows "$viewer")
      index=$(viewer_index "$viewer")
      before=$(index_state "$index")
      change_package || continue
      first=$(medians "$viewer" 1 "$prefix$rows")
      after=$(index_state "$index")
      warm=$(medians "$viewer" 5 "$prefix$rows")
      echo "change $viewer $n $c $first $warm $([ "$before" != "$after" ] && echo 1 || echo 0)" \
        "$([ "$after" = "$(index_state "$index")" ] && echo 1 || echo 0)" \
        >>"$figures"
    done
  done
}
