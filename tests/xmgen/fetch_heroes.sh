#!/bin/sh
# fetch_heroes.sh DIR: unpacks the XM files of Debian's heroes-sound-tracks
# package (GPL music, used only as test input, never committed) into DIR.
# Exits non-zero, leaving DIR absent, when the package cannot be downloaded.
# `make test-modules` runs it once; the comparison test only reads DIR.
set -e
dir=$1
[ -n "$dir" ] || { echo "usage: fetch_heroes.sh DIR" >&2; exit 2; }
[ -d "$dir" ] && exit 0
case $dir in /*) ;; *) dir=$(pwd)/$dir ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
apt-get download heroes-sound-tracks >/dev/null 2>&1 ||
    { echo "heroes-sound-tracks: apt-get download failed" >&2; exit 1; }
dpkg-deb -x heroes-sound-tracks_*.deb tree
rm -rf "$dir.tmp"
mkdir -p "$dir.tmp"
find tree -iname '*.xm' -exec cp {} "$dir.tmp/" \;
mv "$dir.tmp" "$dir"
