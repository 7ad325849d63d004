# shellcheck shell=bash disable=SC2154 # variables of scripts/bench.sh
# The desktop the benchmark measures on, sourced by scripts/bench.sh: idle
# processes, the loopback load, and the two viewers (root and an unprivileged
# user). Expects $tmp, $idle_bin, $loadgen_bin and $processes to be set.

idle_pid=
load_pid=
user_load_pid=
user_home=
# The unprivileged viewer: nobody, with no supplementary group.
user_uid=65534
user_gid=65534

stop_pid() {  # pid
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
stop_idle() { stop_pid "$idle_pid"; idle_pid=; }
stop_load() { stop_pid "$load_pid"; load_pid=; }
stop_user_load() { stop_pid "$user_load_pid"; user_load_pid=; }

wait_ready() {  # pid out-file expected what

  for _ in $(seq 1200); do
    grep -q '^ready' "$2" && break
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "^ready $3\$" "$2" && return 0
  echo "bench: $4 did not start:" >&2
  cat "$2.err" >&2 2>/dev/null || true
  return 1
}

start_idle() {  # count
  "$idle_bin" "$1" 7200 >"$tmp/idle.out" 2>"$tmp/idle.out.err" &
  idle_pid=$!
  wait_ready "$idle_pid" "$tmp/idle.out" "$1" "$1 idle processes"
}

start_load() {  # endpoints
  # Named plainly: netstat shows argv[0], not the executable's name.
  (exec -a vantro-loadgen "$loadgen_bin" "$1" "$processes" 1800 >"$tmp/load.out" \
    2>"$tmp/load.out.err") &
  load_pid=$!
  wait_ready "$load_pid" "$tmp/load.out" "$1" "the load of $1 endpoints"
}

# The desktop user's own programs: a few sockets in processes the user owns,
# on a block of their own, so the user's rows also need the package index.
user_load_endpoints=100
start_user_load() {
  local bin
  bin=$(user_reachable "$loadgen_bin")
  (exec setpriv --reuid="$user_uid" --regid="$user_gid" --clear-groups \
    "$bin" "$user_load_endpoints" 2 7200 78 >"$tmp/user-load.out" 2>"$tmp/user-load.out.err") &
  user_load_pid=$!
  wait_ready "$user_load_pid" "$tmp/user-load.out" "$user_load_endpoints" "the user's own load"
}

machine_processes() { find /proc -maxdepth 1 -name '[0-9]*' | wc -l; }
# Everything ss lists: another load on the machine shows here.
machine_endpoints() { ss -tuan | tail -n +2 | wc -l; }

# The user's own home and cache in a directory only it may write, so the
# program's kept package index is made and used as on a desktop; run/ takes
# what the measuring tools write as the user (hyperfine's CSV, peak memory).
make_user_home() {
  user_home=$(mktemp -d /tmp/vantro-bench-user.XXXXXX)
  mkdir -p "$user_home/cache" "$user_home/run"
  chown -R "$user_uid:$user_gid" "$user_home"
  chmod 700 "$user_home" "$user_home/cache" "$user_home/run"
}

# A program the user may not reach where it was built (a private home) is
# run from a copy in its own directory.
user_reachable() {  # path -> path the user can execute
  if setpriv --reuid="$user_uid" --regid="$user_gid" --clear-groups test -x "$1"; then
    echo "$1"
  else
    mkdir -p "$user_home/bin"
    cp "$1" "$user_home/bin/"
    chown -R "$user_uid:$user_gid" "$user_home/bin"
    echo "$user_home/bin/$(basename "$1")"
  fi
}

# Each viewer runs its commands (or the tool that measures them) with this
# prefix and environment, and writes the measuring tools' files in its own
# directory.
viewer_prefix() {  # viewer
  case $1 in
    root) echo "" ;;
    user) echo "setpriv --reuid=$user_uid --regid=$user_gid --clear-groups " ;;
  esac
}
viewer_env() {  # viewer -> assignments for env
  case $1 in
    root) echo "HOME=$tmp/root XDG_CACHE_HOME=$tmp/root/cache" ;;
    user) echo "HOME=$user_home XDG_CACHE_HOME=$user_home/cache" ;;
  esac
}
viewer_run_dir() {  # viewer -> a directory only that viewer writes
  case $1 in
    root) echo "$tmp/root/run" ;;
    user) echo "$user_home/run" ;;
  esac
}
viewer_rows() {  # viewer -> vantro-rows as that viewer can run it
  case $1 in
    root) echo "$rows_bin" ;;
    user) echo "$user_rows_bin" ;;
  esac
}
viewer_floor() {  # viewer -> vantro-floor as that viewer can run it
  case $1 in
    root) echo "$floor_bin" ;;
    user) echo "$user_floor_bin" ;;
  esac
}
viewer_index() {  # viewer -> the program's kept package index for that viewer
  case $1 in
    root) echo "$tmp/root/cache/vantro/dpkg-index" ;;
    user) echo "$user_home/cache/vantro/dpkg-index" ;;
  esac
}
# The kept index's state: the inodes of its image and of the overlay that
# a small change writes beside it instead of a new image.
index_state() {  # index
  echo "$(stat -c %i "$1" 2>/dev/null || echo none)/$(stat -c %i "$1-overlay" 2>/dev/null || echo none)"
}
viewer_name() {
  case $1 in
    root) echo "root" ;;
    user) echo "uid $user_uid" ;;
  esac
}

# Load rows in a tool's output: local address in 127.77.0.0/16; "owned" rows
# also name the load generator (lsof and netstat shorten the name). The
# floor prints counts only: every IPv4 socket it saw and those it placed,
# then its owners and, with --rows, the exe reads that named a file.
count_rows() {  # tool output-file -> "seen owned [owners [rows]]"
  local field owner fs=' '
  case $1 in
    floor | floor-rows)
      awk '$1 == "sockets" { print $2, $4, $6, $10 }' "$2"
      return
      ;;
  esac
  # shellcheck disable=SC2016 # awk's fields, not the shell's
  case $1 in
    vantro-rows) field=2 owner='$8 ~ /vantro-loadgen/' fs='\t' ;;
    ss) field=5 owner='/"vantro-loadgen"/' ;;
    netstat) field=4 owner='/[0-9]\/vantro-loadge/' ;;
    lsof) field=9 owner='$1 ~ /^vantro-lo/' ;;
  esac
  awk -F"$fs" "\$$field ~ /^127\\.77\\./ { seen++; if ($owner) owned++ }
               END { printf \"%d %d\\n\", seen, owned }" "$2"
}
