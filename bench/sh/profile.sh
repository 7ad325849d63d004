# shellcheck shell=bash disable=SC2154 # variables of scripts/bench.sh
# scripts/bench.sh --profile N: where one vantro-rows run spends its time at
# N endpoints on the benchmark's desktop, as root and as the unprivileged
# viewer. Sampled with perf (the kernel's side included) with DWARF call
# chains, since the build keeps no frame pointers. The recordings stay in a
# directory under /tmp for perf report; the top functions are printed.

run_profile() {  # endpoints
  local n=$1 viewer out
  out=$(mktemp -d /tmp/vantro-profile.XXXXXX)
  echo "bench: N=$n: starting the load" >&2
  start_load "$n"
  for viewer in root user; do
    record_profile "$viewer" "$n" "$out/$viewer.data" || return 1
    print_profile "$viewer" "$n" "$out/$viewer.data"
  done
  stop_load
  echo
  echo "recordings: $out/{root,user}.data (perf report -i FILE); remove the directory when done"
}

# Records one warm run. A run that found the package database changed since
# the kept index was made (another install on the machine) rebuilds the
# index and is not the run wanted: it is recorded again.
record_profile() {  # viewer endpoints data
  local viewer=$1 prefix rows index before freq=${BENCH_PROFILE_FREQ:-4000}
  local -a assignments
  prefix=$(viewer_prefix "$viewer")
  rows=$(viewer_rows "$viewer")
  index=$(viewer_index "$viewer")
  read -ra assignments <<<"$(viewer_env "$viewer")"
  for _ in 1 2 3; do
    # shellcheck disable=SC2086 # the prefix is words
    env "${assignments[@]}" $prefix "$rows" >/dev/null 2>&1 || true
    before=$(index_state "$index")
    echo "bench: N=$2: $(viewer_name "$viewer"): perf record" >&2
    # shellcheck disable=SC2086
    if ! env "${assignments[@]}" perf record -q -e cpu-clock -F "$freq" \
      --call-graph dwarf,32768 -o "$3" -- $prefix "$rows" >/dev/null 2>"$3.err"; then
      echo "bench: perf record failed:" >&2
      cat "$3.err" >&2
      return 1
    fi
    [ "$before" != "$(index_state "$index")" ] || return 0
    echo "bench: that run rebuilt the package index; recording again" >&2
  done
}

# perf pads its columns to the longest C++ name; the lines are cut.
print_profile() {  # viewer endpoints data
  local - samples
  set +o pipefail  # head ends perf report early on purpose
  samples=$(perf report -i "$3" --stdio --sort dso -g none 2>/dev/null |
    awk '/^# Samples:/ { print $3; exit }')
  echo
  echo "== $(viewer_name "$1"), $2 endpoints, one warm vantro-rows run: $samples samples"
  echo "-- self (the function's own time), top 20"
  perf report -i "$3" --stdio --no-children --sort dso,symbol -g none --percent-limit 0.5 \
    2>/dev/null | grep -v -e '^#' -e '^$' | head -n 20 | cut -c 1-150 | sed 's/ *$//'
  echo "-- inclusive (with what it calls), top 25"
  perf report -i "$3" --stdio --children --sort symbol -g none --percent-limit 2 \
    2>/dev/null | grep -v -e '^#' -e '^$' | head -n 25 | cut -c 1-150 | sed 's/ *$//'
}
