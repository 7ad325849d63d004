# shellcheck shell=bash disable=SC2154 # variables of scripts/bench.sh
# The measurements of scripts/bench.sh; each appends records to $figures.
# Times are hyperfine medians; tools compared are run in the same hyperfine
# call, round after round, so the machine's drift (other builds on a shared
# machine) weighs on all alike. hyperfine itself runs as the viewer and
# starts each tool directly, with no shell and no wrapper, so a time is the
# tool's own: a wrapper's fork and exec per run would add the same few ms to
# every tool and pull every ratio toward 1.

# Every measuring call has a time limit, so a process stuck in the kernel
# (a file system that does not answer) costs the benchmark a bounded time:
# BENCH_TIMEOUT seconds (300) for each run the call makes, put around the
# whole call rather than each run, for the reason above. A call cut short
# records no time (-1) for any of its commands.
per_run_limit=${BENCH_TIMEOUT:-300}
limit() {  # runs -> the limit of a call that makes that many runs, as words
  echo "timeout -k 5 $((per_run_limit * $1))"
}

# Runs per round: small loads are quick and noisy, the largest slow.
runs_for() {  # endpoints
  if [ "$1" -le 1000 ]; then echo 5; elif [ "$1" -le 10000 ]; then echo 3; else echo 1; fi
}

# One run of a command as a viewer, with its peak memory and the load rows
# its output shows: the check that it saw the load, and the warm-up.
counted_run() {  # viewer tool n command...
  local viewer=$1 tool=$2 n=$3 prefix dir seen owned rest peak
  shift 3
  local -a assignments
  read -ra assignments <<<"$(viewer_env "$viewer")"
  prefix=$(viewer_prefix "$viewer")
  dir=$(viewer_run_dir "$viewer")
  rm -f "$dir/peak"
  # shellcheck disable=SC2046,SC2086 # the limit and the prefix are words
  env "${assignments[@]}" $(limit 1) $prefix /usr/bin/time -f %M -o "$dir/peak" "$@" \
    >"$tmp/out" 2>/dev/null || true
  read -r seen owned rest < <(count_rows "$tool" "$tmp/out") || true
  peak=$(tail -n 1 "$dir/peak" 2>/dev/null || true)
  echo "count $viewer $n $tool ${seen:-0} ${owned:-0} ${peak:-0}${rest:+ $rest}" >>"$figures"
}

# hyperfine over the given commands (each a tool and its arguments, split at
# spaces) as a viewer; prints their medians in seconds, in order, or -1 for
# each when the call did not finish.
medians() {  # viewer runs command...
  local viewer=$1 runs=$2 prefix dir
  shift 2
  local -a assignments
  read -ra assignments <<<"$(viewer_env "$viewer")"
  prefix=$(viewer_prefix "$viewer")
  dir=$(viewer_run_dir "$viewer")
  rm -f "$dir/time.csv"
  # shellcheck disable=SC2046,SC2086 # the limit and the prefix are words
  if env "${assignments[@]}" $(limit $((runs * $#))) $prefix hyperfine -N --style none -i \
    --runs "$runs" --export-csv "$dir/time.csv" -- "$@" >/dev/null 2>&1 && [ -s "$dir/time.csv" ]; then
    awk -F, 'NR > 1 { printf "%s ", $4 } END { print "" }' "$dir/time.csv"
  else
    printf -- '-1 %.0s' "$@"
    echo
  fi
}

measure_pair() {  # viewer endpoints
  local viewer=$1 n=$2 prefix rows floor runs r first back
  prefix=$(viewer_prefix "$viewer")
  rows=$(viewer_rows "$viewer")
  floor=$(viewer_floor "$viewer")
  local -a assignments
  read -ra assignments <<<"$(viewer_env "$viewer")"
  # A run that makes the kept package index if there is none yet, so the
  # counted run is a warm one.
  # shellcheck disable=SC2046,SC2086 # the limit and the prefix are words
  env "${assignments[@]}" $(limit 1) $prefix "$rows" >/dev/null 2>&1 || true
  counted_run "$viewer" vantro-rows "$n" "$rows"
  counted_run "$viewer" ss "$n" ss -tuanp
  counted_run "$viewer" floor "$n" "$floor"
  counted_run "$viewer" floor-rows "$n" "$floor" --rows
  # The four run in one hyperfine call, and each round starts with the
  # next one, so none always runs on a cache another just warmed.
  local -a commands=("$rows" "ss -tuanp" "$floor" "$floor --rows") times ordered
  local count=${#commands[@]}
  runs=$(runs_for "$n")
  for r in $(seq "$rounds"); do
    first=$(((r - 1) % count))
    read -ra times < <(medians "$viewer" "$runs" "${commands[@]:first}" "${commands[@]:0:first}")
    # Back in the order vantro-rows, ss, floor, floor --rows.
    back=$(((count - first) % count))
    ordered=("${times[@]:back}" "${times[@]:0:back}")
    echo "pair $viewer $n $r $runs ${ordered[*]}" >>"$figures"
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
  local n=$1 c viewer rows index before first after warm
  for c in $(seq "$changes"); do
    for viewer in root user; do
      rows=$(viewer_rows "$viewer")
      index=$(viewer_index "$viewer")
      before=$(index_state "$index")
      change_package || continue
      first=$(medians "$viewer" 1 "$rows")
      after=$(index_state "$index")
      warm=$(medians "$viewer" 5 "$rows")
      echo "change $viewer $n $c $first $warm $([ "$before" != "$after" ] && echo 1 || echo 0)" \
        "$([ "$after" = "$(index_state "$index")" ] && echo 1 || echo 0)" \
        >>"$figures"
    done
  done
}
