#!/usr/bin/env bash
# make bench: vantro-rows against ss -tuanp and against the floor (bench/floor:
# the least an owner-aware viewer does, and with --rows the least one does
# that opens the owner for every row) on a desktop-like machine, as root and
# as an unprivileged user, each tool run bare by hyperfine running as that
# viewer; the first run after a package changed against a warm run; and the
# refresh measured in-process by vantro-bench. Prints one table with the
# targets; writes only under temporary directories, and undoes its package
# change.
#   scripts/bench.sh [BUILD_DIR]               the whole benchmark (as root)
#   scripts/bench.sh --profile N [BUILD_DIR]   perf profile of one vantro-rows
#                                              run at N endpoints, both viewers
# Environment: BENCH_SIZES ("1000 10000 100000"), BENCH_ROUNDS (5 paired
# rounds), BENCH_IDLE (500 idle processes), BENCH_CHANGES (5 package changes),
# BENCH_OTHERS=0 skips netstat and lsof, BENCH_WINDOWS=0 the Windows table,
# BENCH_TIMEOUT (300) the seconds a measuring call may take per run it makes.
# shellcheck source-path=SCRIPTDIR/..
set -euo pipefail

profile=
if [ "${1:-}" = "--profile" ]; then
  profile=${2:?"--profile needs a number of endpoints"}
  shift 2
fi
build=${1:-build}
sizes=${BENCH_SIZES:-"1000 10000 100000"}
rounds=${BENCH_ROUNDS:-5}
idle_count=${BENCH_IDLE:-500}
changes=${BENCH_CHANGES:-5}
change_size=1000
processes=8
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

# Dropping to another user, holding root's load and installing a package
# all need root.
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "bench: run as root" >&2; exit 1; }
  exec sudo --preserve-env=BENCH_SIZES,BENCH_ROUNDS,BENCH_IDLE,BENCH_CHANGES,BENCH_OTHERS,BENCH_WINDOWS,BENCH_TIMEOUT \
    "$0" ${profile:+--profile "$profile"} "$build"
fi

"$here/scripts/install-deps.sh" net-tools lsof iproute2 hyperfine time
[ -z "$profile" ] || "$here/scripts/install-deps.sh" linux-perf

rows_bin=$(realpath -m "$build/src/tools/vantro-rows")
loadgen_bin=$(realpath -m "$build/bench/vantro-loadgen")
idle_bin=$(realpath -m "$build/bench/vantro-idle")
bench_bin=$(realpath -m "$build/bench/vantro-bench")
floor_bin=$(realpath -m "$build/bench/vantro-floor")
for bin in "$rows_bin" "$loadgen_bin" "$idle_bin" "$bench_bin" "$floor_bin"; do
  [ -x "$bin" ] || { echo "bench: $bin is missing; build $build first" >&2; exit 1; }
done

tmp=$(mktemp -d /tmp/vantro-bench.XXXXXX)
mkdir -p "$tmp/root/cache" "$tmp/root/run"
# shellcheck source=bench/sh/desktop.sh
. "$here/bench/sh/desktop.sh"
# shellcheck source=bench/sh/probe.sh
. "$here/bench/sh/probe.sh"
cleanup() {
  stop_load
  stop_user_load
  stop_idle
  purge_probe
  rm -rf "$tmp" "$user_home"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ "$(ss -tuan src 127.77.0.0/16 or src 127.78.0.0/16 | tail -n +2 | wc -l)" -ne 0 ]; then
  echo "bench: sockets on 127.77.0.0/16 or 127.78.0.0/16 already exist (another load running?)" >&2
  exit 1
fi

make_user_home
user_rows_bin=$(user_reachable "$rows_bin")
user_floor_bin=$(user_reachable "$floor_bin")
start_idle "$idle_count"
start_user_load

if [ -n "$profile" ]; then
  # shellcheck source=bench/sh/profile.sh
  . "$here/bench/sh/profile.sh"
  run_profile "$profile"
  exit 0
fi

# shellcheck source=bench/sh/measure.sh
. "$here/bench/sh/measure.sh"
# Without dpkg (not a Debian system) there is no package to change.
probe_ready=
if command -v dpkg-deb >/dev/null && build_probe_debs; then
  probe_ready=1
else
  echo "bench: no dpkg-deb here: the first run after a package change is not measured" >&2
fi
figures=$tmp/figures  # one record per line, first word its kind
: >"$figures"
started=$SECONDS

for n in $sizes; do
  echo "bench: N=$n: starting the load" >&2
  start_load "$n"
  echo "machine $n $(machine_processes) $(machine_endpoints)" >>"$figures"
  for viewer in root user; do
    echo "bench: N=$n: $(viewer_name "$viewer"): vantro-rows, ss and the floor's two modes, $rounds rounds" >&2
    measure_pair "$viewer" "$n"
  done
  if [ "${BENCH_OTHERS:-1}" != 0 ]; then
    echo "bench: N=$n: root: netstat and lsof" >&2
    measure_others "$n"
  fi
  echo "bench: N=$n: in-process" >&2
  measure_inprocess "$n"
  if [ "$n" = "$change_size" ] && [ -n "$probe_ready" ]; then
    echo "bench: N=$n: first run after a package change, $changes changes" >&2
    measure_changes "$n"
  fi
  stop_load
done
echo "took $((SECONDS - started))" >>"$figures"

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
mem=$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)
echo
echo "vantro bench, $(date -u '+%Y-%m-%d %H:%M UTC'): $cpu, $(nproc) cores, $mem, Linux $(uname -r)"
awk -v idle="$idle_count" -v user_load="$user_load_endpoints" -v procs="$processes" -v uid="$user_uid" -v change_n="$change_size" \
  -f "$here/bench/sh/report.awk" "$figures"

# Installed apps no package database lists: 50 rows of a Flatpak app and
# 50 of a snap against 50 of a packaged program.
apps_bin=$(realpath -m "$build/tests/os/linux/apps_bench")
if [ -x "$apps_bin" ]; then
  echo
  timeout 600 "$apps_bin" || echo "bench: the installed-app benchmark failed"
fi

# The Windows program's own table, where its benchmark and the cross
# toolchain exist; the Linux table above stands whatever happens to it.
if [ "${BENCH_WINDOWS:-1}" != 0 ] && grep -qE '^[[:space:]]*"?bench"?[|)]' scripts/windows.sh &&
  command -v x86_64-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null; then
  echo
  status=0
  timeout 1800 scripts/windows.sh bench || status=$?
  [ "$status" -eq 0 ] || echo "bench: the Windows benchmark failed (status $status)"
fi
