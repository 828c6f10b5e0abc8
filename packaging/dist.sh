#!/usr/bin/env bash
# Release files in dist/, the version from project(VERSION) in CMakeLists.txt:
#   tramolundevisca_V_ARCH.deb, tramotool_V_ARCH.deb, tramotool-video_V_ARCH.deb
#   tramolundevisca-V-linux-ARCH.tar.gz   the Linux programs, run from any folder
#   tramolundevisca-V-web.zip             the web page's own files (not with --debs)
#   SHA256SUMS                            over the files above
# Usage: packaging/dist.sh BUILD WEB_PAGE [--debs]
# BUILD is configured for installing into /usr, without the tests; WEB_PAGE is
# the folder make web leaves the page in. --debs makes the packages and the
# archive alone (one release's build; the page is the same on every release).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
page=$2
debs_only=${3:-}
jobs=${JOBS:-$(nproc)}
version=$(sed -n 's/^project(Tramolundevisca VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
[ -n "$version" ] || { echo "dist: no version in CMakeLists.txt's project()"; exit 1; }

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
echo "building the release programs in $build/"
env -u MAKEFLAGS -u MAKELEVEL cmake --build "$build" -j"$jobs" >"$build/dist-build.log" 2>&1 ||
    { tail -30 "$build/dist-build.log"; exit 1; }
mkdir -p dist
distdir=$(pwd)/dist
files=()

# The packages.
rm -rf "$build/cpack"
(cd "$build" && cpack -G DEB -B "$PWD/cpack" >cpack.log 2>&1) || { tail -30 "$build/cpack.log"; exit 1; }
for p in tramolundevisca tramotool tramotool-video; do
    cp "$build/cpack/${p}_${version}_${arch}.deb" dist/
    files+=("${p}_${version}_${arch}.deb")
done

# The archive: the programs stripped, side by side (tramotool finds its video
# module in its own folder), with the README and the licence.
name=tramolundevisca-$version-linux-$arch
stage="$build/$name"
rm -rf "$stage"
mkdir -p "$stage"
for f in tramolundevisca tramotool tramotool-video.so; do
    strip --strip-unneeded -o "$stage/$f" "$build/$f"
done
chmod 644 "$stage/tramotool-video.so"
cp README.md LICENSE "$stage/"
tar --sort=name --owner=0 --group=0 --numeric-owner -C "$build" -czf "dist/$name.tar.gz" "$name"
files+=("$name.tar.gz")

# The page: only its own files, in a folder of the zip's name.
if [ "$debs_only" != --debs ]; then
    [ -f "$page/index.html" ] || { echo "dist: no page in $page (make web makes it)"; exit 1; }
    web=tramolundevisca-$version-web
    rm -rf "$build/$web" "dist/$web.zip"
    cp -r "$page" "$build/$web"
    (cd "$build" && find "$web" -type f | sort | zip -q -X -@ "$distdir/$web.zip")
    files+=("$web.zip")
fi

(cd dist && sha256sum "${files[@]}" >SHA256SUMS)
echo "dist/:"
(cd dist && ls -l "${files[@]}" SHA256SUMS | awk '{ printf "  %-48s %9d bytes\n", $9, $5 }')
