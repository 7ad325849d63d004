# scripts/bench.sh --profile N: where one vantro-rows run spends its time at
# N endpoints on the benchmark's desktop, as root and as the unprivileged
# viewer. Sampled with perf (the kernel's side included) with DWARF call
# chains, since the build keeps no frame pointers. The recordings stay in a
# directory under /tmp for perf report; the top functions are printed.

run_profile() {  # endpoints
  local n=$1 viewer prefix rows data out freq=${BENCH_PROFILE_FREQ:-4000}
  local -a assignments
  out=$(mktemp -d /tmp/vantro-profile.XXXXXX)
  echo "bench: N=$n: starting the load" >&2
  start_load "$n"
  for viewer in root user; do
    prefix=$(viewer_prefix "$viewer")
    rows=$(viewer_rows "$viewer")
    read -ra assignments <<<"$(viewer_env "$viewer")"
    data=$out/$viewer.data
    # The first run makes the kept package index; the profiled run is warm.
    # shellcheck disable=SC2086 # the prefix is words
    env "${assignments[@]}" $prefix "$rows" >/dev/null 2>&1 || true
    echo "bench: N=$n: $(viewer_name "$viewer"): perf record" >&2
    # shellcheck disable=SC2086
    env "${assignments[@]}" perf record -q -e cpu-clock -F "$freq" --call-graph dwarf,32768 \
      -o "$data" -- $prefix "$rows" >/dev/null 2>"$out/$viewer.err" || {
      echo "bench: perf record failed:" >&2
      cat "$out/$viewer.err" >&2
      return 1
    }
    print_profile "$viewer" "$n" "$data"
  done
  stop_load
  echo
  echo "recordings: $out/{root,user}.data (perf report -i FILE); remove the directory when done"
}

print_profile() {  # viewer endpoints data
  local samples
  samples=$(perf report -i "$3" --stdio --sort dso -g none 2>/dev/null |
    awk '/^# Samples:/ { print $3; exit }')
  echo
  echo "== $(viewer_name "$1"), $2 endpoints, one warm vantro-rows run: $samples samples"
  echo "-- self (the function's own time), top 20"
  perf report -i "$3" --stdio --no-children --sort dso,symbol -g none --percent-limit 0.5 \
    2>/dev/null | grep -v '^#' | grep -v '^$' | head -n 20
  echo "-- inclusive (with what it calls), top 25"
  perf report -i "$3" --stdio --children --sort symbol -g none --percent-limit 2 \
    2>/dev/null | grep -v '^#' | grep -v '^$' | head -n 25
}
