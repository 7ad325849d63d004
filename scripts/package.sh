#!/usr/bin/env bash
# Builds the release into dist/: the Debian source and binary packages, made
# by dpkg-buildpackage from the tracked files, checked with lintian,
# appstreamcli and desktop-file-validate; and the Windows program as a zip
# with the license and a short read-me.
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

# The Windows program, with the texts converted to CRLF for Notepad.
scripts/windows.sh build
zip_dir=$dist/vantro-$version-windows-x86_64
rm -rf "$zip_dir" "$zip_dir.zip"
mkdir -p "$zip_dir"
cp build-win/src/ui/win32/vantro.exe "$zip_dir/"
cp LICENSE "$zip_dir/LICENSE.txt"
cp docs/windows-readme.txt "$zip_dir/README.txt"
(cd "$dist" && zip -q -X -r "$(basename "$zip_dir").zip" "$(basename "$zip_dir")" -x '*.txt' &&
  zip -q -X -l "$(basename "$zip_dir").zip" "$(basename "$zip_dir")"/*.txt)
rm -rf "$zip_dir"

echo "dist/:"
ls -l "$dist" | sed 1d
