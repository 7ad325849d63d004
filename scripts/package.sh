#!/usr/bin/env bash
# Builds the release into dist/: the Debian source and binary packages, made
# by dpkg-buildpackage from the tracked files, checked with lintian,
# appstreamcli and desktop-file-validate; the Windows program as a zip
# with the license and a short read-me, and its winget manifests; and
# SHA256SUMS over all of them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dist=$root/dist

scripts/install-deps.sh package
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)

# Checked before a long build, so a broken entry fails at once.
desktop-file-validate resources/vantro.desktop
appstreamcli validate --no-net --pedantic resources/*.metainfo.xml

# The source package is made from the tracked files as they are in the
# working tree: untracked build folders and caches never reach it.
work=$dist/build
rm -rf "$work"
mkdir -p "$work/vantro-$version"
git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$work/vantro-$version"
(cd "$work/vantro-$version" && dpkg-buildpackage -us -uc -j"${JOBS:-$(nproc)}")
changes=vantro_${version}_${arch}.changes
for f in $(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]* [0-9]* [^ ]* [^ ]* //p' "$work/$changes") "$changes"; do
  mv "$work/$f" "$dist/"
done
rm -rf "$work"
lintian --fail-on error,warning --info "$dist/$changes"
# The installed tree as a software centre reads it: metainfo, desktop entry
# and icon together.
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$dist/vantro_${version}_${arch}.deb" "$tree"
appstreamcli validate-tree --no-net --pedantic "$tree"

# The Windows program as a zip (signed when VANTRO_SIGN_CERT and
# VANTRO_SIGN_KEY are given), its winget manifests in dist/winget/, and
# dist/SHA256SUMS over every file of dist/; then checked as a downloader
# and winget read them.
scripts/windows.sh release "$dist"
/usr/bin/python3 tests/release/check_dist.py "$dist"

echo "dist/:"
ls -l "$dist" | sed 1d
