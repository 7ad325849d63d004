#!/usr/bin/env bash
# make bench: one load per size (vantro-loadgen, 8 processes on 127.77.0.0/16),
# then vantro-rows against ss, netstat and lsof on that same load (median of
# several runs after a warm-up, peak memory, endpoints each tool saw), and
# the refresh measured in-process by vantro-bench. Prints one table; writes
# only under a temporary directory.
#   scripts/bench.sh BUILD_DIR      (BENCH_SIZES="1000 10000 100000"; BENCH_RUNS,
#                                    default 5 runs)
set -euo pipefail

build=${1:-build}
sizes=${BENCH_SIZES:-"1000 10000 100000"}
processes=8
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

"$here/scripts/install-deps.sh" net-tools lsof iproute2 hyperfine time

rows_bin=$build/src/tools/vantro-rows
loadgen_bin=$build/bench/vantro-loadgen
bench_bin=$build/bench/vantro-bench
for bin in "$rows_bin" "$loadgen_bin" "$bench_bin"; do
  [ -x "$bin" ] || { echo "bench: $bin is missing; build $build first" >&2; exit 1; }
done

tmp=$(mktemp -d /tmp/vantro-bench.XXXXXX)
# vantro keeps its package index between runs in the user's cache
# directory; here that is a directory of this run, so nothing outside /tmp
# is written. "vantro-rows (first run)" starts each run without it, as the
# first run after a package was installed or removed does.
export XDG_CACHE_HOME=$tmp/cache
load_pid=
stop_load() {
  if [ -n "$load_pid" ]; then
    kill "$load_pid" 2>/dev/null || true
    wait "$load_pid" 2>/dev/null || true
    load_pid=
  fi
}
trap 'stop_load; rm -rf "$tmp"' EXIT
trap 'exit 130' INT TERM

# Rows of the load: local address in 127.77.0.0/16; "owned" rows also name
# the load generator as their process (lsof and netstat shorten the name).
count_rows() {  # tool output-file -> "seen owned"
  local field owner
  case $1 in
    vantro-rows*) field=2; owner='$8 ~ /vantro-loadgen/' ;;
    ss) field=5; owner='/"vantro-loadgen"/' ;;
    netstat) field=4; owner='/[0-9]\/vantro-loadge/' ;;
    lsof) field=9; owner='$1 ~ /^vantro-lo/' ;;
  esac
  local fs=' '
  [ "${1#vantro-rows}" != "$1" ] && fs='\t'
  awk -F"$fs" "\$$field ~ /^127\\.77\\./ { seen++; if ($owner) owned++ }
               END { printf \"%d %d\\n\", seen, owned }" "$2"
}

if [ "$(ss -tuan src 127.77.0.0/16 | tail -n +2 | wc -l)" -ne 0 ]; then
  echo "bench: sockets on 127.77.0.0/16 already exist (another load running?)" >&2
  exit 1
fi

tools=("vantro-rows|$rows_bin" "vantro-rows-first|env XDG_CACHE_HOME=$tmp/first $rows_bin"
       "ss|ss -tuanp" "netstat|netstat -tunap" "lsof|lsof -nP -i4")
results=$tmp/results  # size tool seen owned median_s peak_kib
inproc=$tmp/inprocess # size key value
: >"$results"
: >"$inproc"

for n in $sizes; do
  runs=${BENCH_RUNS:-5}
  echo "bench: N=$n: starting the load" >&2
  # Named plainly: netstat shows argv[0], not the executable's name.
  (exec -a vantro-loadgen "$loadgen_bin" "$n" "$processes" 900 >"$tmp/load.out" 2>"$tmp/load.err") &
  load_pid=$!
  for _ in $(seq 600); do
    grep -q '^ready' "$tmp/load.out" && break
    kill -0 "$load_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q "^ready $n\$" "$tmp/load.out"; then
    echo "bench: the load of $n endpoints did not start:" >&2
    cat "$tmp/load.err" >&2
    exit 1
  fi

  # The stored package index is made here, so the counted run of
  # vantro-rows below is a run like any other, not the first one.
  "$rows_bin" >/dev/null 2>&1 || true
  for entry in "${tools[@]}"; do
    name=${entry%%|*}
    command=${entry#*|}
    echo "bench: N=$n: $name" >&2
    # One counted run, which also gives the peak memory and is the warm-up.
    rm -rf "$tmp/first"
    /usr/bin/time -f %M -o "$tmp/peak" $command >"$tmp/out" 2>/dev/null || true
    read -r seen owned < <(count_rows "$name" "$tmp/out")
    hyperfine -N --style none --runs "$runs" -i --prepare "rm -rf $tmp/first" \
      --export-csv "$tmp/time.csv" -- "$command" >/dev/null 2>&1
    median=$(awk -F, 'NR == 2 { print $4 }' "$tmp/time.csv")
    echo "$n $name $seen $owned $median $(tail -n 1 "$tmp/peak") $runs" >>"$results"
  done

  echo "bench: N=$n: in-process" >&2
  for step in "times $runs|" "memory null|null_" "memory model|model_"; do
    # The toolkit's own notices go to a file, shown only when a step fails.
    if ! "$bench_bin" ${step%%|*} >"$tmp/step" 2>"$tmp/step.err"; then
      echo "bench: vantro-bench ${step%%|*} failed:" >&2
      cat "$tmp/step.err" >&2
      exit 1
    fi
    sed "s/^/$n ${step#*|}/" "$tmp/step" >>"$inproc"
  done
  stop_load
done

# The table, and the targets checked against it.
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
mem=$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)
echo
echo "vantro bench, $(date -u '+%Y-%m-%d %H:%M UTC'): $cpu, $(nproc) cores, $mem, Linux $(uname -r)"
echo "load: N loopback endpoints (10% listening, 70% established pairs, 20% UDP) over $processes processes;"
echo "times are medians of 'runs' runs after a warm-up; 'seen' = load rows found / rows naming the load's process"
awk -v n_list="$sizes" '
  FNR == NR { seen[$1, $2] = $3 "/" $4; time[$1, $2] = $5; peak[$1, $2] = $6; nruns[$1] = $7; ok[$1, $2] = ($3 == $1 && $4 == $1); next }
  { v[$1, $2] = $3 }
  END {
    split(n_list, ns, " ")
    printf "\n%-8s %-18s %15s %5s %10s %14s %10s\n", "N", "tool", "seen", "runs", "median s", "/vantro-rows", "peak MiB"
    for (i = 1; i in ns; i++) {
      n = ns[i]
      split("vantro-rows vantro-rows-first ss netstat lsof", tools, " ")
      for (t = 1; t in tools; t++) {
        k = tools[t]
        printf "%-8s %-18s %15s %5s %10.3f %14.2f %10.1f%s\n", n, k, seen[n, k], nruns[n], time[n, k],
               time[n, k] / time[n, "vantro-rows"], peak[n, k] / 1024, (ok[n, k] ? "" : "  INCOMPLETE")
      }
    }
    print "\nin-process, ms: read = GetConnections alone; null / model / window = the refresh into a list that"
    print "keeps nothing / into the list model / into the shown offscreen window; first = the first refresh of"
    print "the process (the warm-up), the others are medians; B/row = peak resident bytes above idle per row"
    printf "%-8s %10s %10s %10s %10s %10s %11s %12s %11s\n", "N", "read", "null first", "null", "model",
           "window", "model/null", "model B/row", "null B/row"
    for (i = 1; i in ns; i++) {
      n = ns[i]
      ratio = "-"
      if (v[n, "model_ms"] != "skipped" && v[n, "null_ms"] > 0) ratio = sprintf("%.2f", v[n, "model_ms"] / v[n, "null_ms"])
      modelBytes = v[n, "model_bytes_per_row"]
      if (modelBytes == "") modelBytes = "skipped"
      flag = "  INCOMPLETE"
      if (v[n, "load_rows"] == n && v[n, "null_load_rows"] == n) flag = ""
      printf "%-8s %10s %10s %10s %10s %10s %11s %12s %11s%s\n", n, v[n, "read_ms"], v[n, "null_first_ms"],
             v[n, "null_ms"], v[n, "model_ms"], v[n, "window_ms"], ratio, modelBytes, v[n, "null_bytes_per_row"], flag
    }
    print "\ntargets"
    last = 0
    for (i = 1; i in ns; i++) {
      n = ns[i]
      r = time[n, "ss"] / time[n, "vantro-rows"]
      printf "  N=%-7s vantro-rows at least as fast as ss -tuanp: %s (%.1fx)\n", n, (r >= 1 ? "met" : "NOT MET"), r
      if (n == 100000) printf "  N=100000 at least 5x faster than ss -tuanp: %s\n", (r >= 5 ? "met" : "NOT MET")
    }
    if (time[100000, "vantro-rows"] > 0 && time[10000, "vantro-rows"] > 0) {
      g = time[100000, "vantro-rows"] / time[10000, "vantro-rows"]
      printf "  linear growth, 100k/10k <= 12: %s (%.1f)\n", (g <= 12 ? "met" : "NOT MET"), g
    }
    if (v[100000, "model_ms"] != "" && v[100000, "model_ms"] != "skipped") {
      m = v[100000, "model_ms"] / v[100000, "null_ms"]
      printf "  model refresh at 100k < 2x the refresh into a null list: %s (%.2f)\n", (m < 2 ? "met" : "NOT MET"), m
      b = v[100000, "model_bytes_per_row"]
      printf "  model peak above idle < 1 KiB per endpoint: %s (%.0f B)\n", (b < 1024 ? "met" : "NOT MET"), b
    }
  }' "$results" "$inproc"
