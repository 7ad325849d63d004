#!/usr/bin/env bash
# Installs the Debian packages that are missing, through apt-get as root or
# through sudo.
#   install-deps.sh run      what building and running the window needs
#   install-deps.sh package  that, and what building and checking the Debian
#                            package and the Windows zip needs
#   install-deps.sh          all of those, and everything the tests, the
#                            benchmarks and the fuzzers need
#   install-deps.sh P...     exactly the packages named
set -euo pipefail

run_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-ipafont-gothic qt6-qpa-plugins
  libexpat1-dev zlib1g-dev libyaml-dev
)
package_packages=(
  debhelper dpkg-dev lintian appstream desktop-file-utils zip
  g++-mingw-w64-x86-64-posix librsvg2-bin icoutils python3-yaml
)
test_packages=(
  googletest libgtest-dev libgmock-dev qt6-base-private-dev
  xvfb xauth imagemagick xdotool
  clang libclang-rt-14-dev clang-format clang-tidy ccache
  g++-mingw-w64-x86-64-posix wine64 wine fonts-wine
  iproute2 hyperfine osslsigncode openssl unzip
  rpm sqlite3 pacman-package-manager makepkg fakeroot libarchive-tools zstd
  fuse3 squashfs-tools
)

case "${1:-}" in
  run) packages=("${run_packages[@]}") ;;
  package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
  "") packages=("${run_packages[@]}" "${package_packages[@]}" "${test_packages[@]}") ;;
  *) packages=("$@") ;;
esac

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [[ "$status" == ii* ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
