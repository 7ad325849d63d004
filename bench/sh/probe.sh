# shellcheck shell=bash disable=SC2154 # variables of scripts/bench.sh
# One real package change for the benchmark, sourced by scripts/bench.sh: a
# tiny package built here in two versions that own different files, so each
# install is an upgrade that rewrites the database's status and one .list
# file, as an everyday upgrade does. Expects $tmp.

probe_package=vantro-bench-probe
probe_version=0
probe_installed=

build_probe_debs() {
  local v dir
  for v in 1 2; do
    dir=$tmp/probe-$v
    mkdir -p "$dir/DEBIAN" "$dir/usr/share/$probe_package"
    echo "version $v" >"$dir/usr/share/$probe_package/file-$v"
    cat >"$dir/DEBIAN/control" <<CONTROL
Package: $probe_package
Version: 1.$v
Architecture: all
Maintainer: Vantro benchmark <bench@localhost>
Description: package changed by the vantro benchmark
 Installed and purged again by scripts/bench.sh.
CONTROL
    dpkg-deb --root-owner-group -Zgzip --build "$dir" "$tmp/probe-$v.deb" >/dev/null
  done
}

# Installs the version not installed now; dpkg's lock may be held a while
# by another install (apt on a shared machine), so it is tried for a minute.
change_package() {
  local next=$((probe_version % 2 + 1))
  probe_installed=1  # even a failed install may leave something to purge
  for _ in $(seq 30); do
    if dpkg -i "$tmp/probe-$next.deb" >"$tmp/dpkg.log" 2>&1; then
      probe_version=$next
      return 0
    fi
    sleep 2
  done
  echo "bench: dpkg -i $probe_package failed:" >&2
  cat "$tmp/dpkg.log" >&2
  return 1
}

purge_probe() {
  [ -n "$probe_installed" ] || return 0
  probe_installed=
  for _ in $(seq 30); do
    dpkg --purge "$probe_package" >/dev/null 2>&1 && return 0
    sleep 2
  done
  echo "bench: could not purge $probe_package; remove it with dpkg --purge $probe_package" >&2
}
