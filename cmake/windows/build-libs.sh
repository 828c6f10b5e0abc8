#!/usr/bin/env bash
# Builds the libraries the Windows programs link (SDL2, libpng, zlib) as
# static mingw-w64 libraries from Debian's own source packages, once: the
# result is kept outside the source tree, in a folder named by the three
# source versions, and a second run only prints that folder. Prints the
# install prefix (include/, lib/) on its last line.
#
# Needs deb-src entries for the release (the Makefile's windows-deps adds
# them), dpkg-dev for apt-get source, and the mingw-w64 cross compiler.
set -euo pipefail
host=x86_64-w64-mingw32
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tramolundevisca

# The source versions apt-get knows for a package, newest first (a mirror may
# not serve the newest, so each is tried in turn).
versions() {
    apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u |
        while read -r v; do printf '%s\n' "$v"; done | sort -r -V
}
mapfile -t sdls < <(versions libsdl2)
mapfile -t pngs < <(versions libpng1.6)
mapfile -t zlibs < <(versions zlib)
if [ ${#sdls[@]} = 0 ] || [ ${#pngs[@]} = 0 ] || [ ${#zlibs[@]} = 0 ]; then
    echo "build-libs.sh: apt knows no source of libsdl2, libpng1.6 or zlib (deb-src entries missing?)" >&2
    exit 1
fi
name() { echo "$cache/mingw-sdl2-${1#*:}-png-${2#*:}-zlib-${3#*:}"; }
# Built before from versions apt still knows: nothing to fetch.
for s in "${sdls[@]}"; do for p in "${pngs[@]}"; do for z in "${zlibs[@]}"; do
    if [ -f "$(name "$s" "$p" "$z")/.complete" ]; then
        name "$s" "$p" "$z"
        exit 0
    fi
done; done; done

jobs=${JOBS:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
start=$(date +%s)
log=$work/build.log
step() {
    echo "windows libraries: $1" >&2
}
fail() {
    echo "build-libs.sh: $1 failed; the last lines of its log:" >&2
    tail -n 30 "$log" >&2
    exit 1
}

cd "$work"
# The newest version of each that the mirror serves.
fetch() {
    local package=$1
    shift
    for v in "$@"; do
        if apt-get source -qq "$package=$v" >>"$log" 2>&1; then
            echo "$v"
            return 0
        fi
        rm -rf "${package}"[-_]*
    done
    return 1
}
step "fetching Debian's sources of libsdl2, libpng1.6 and zlib"
sdl=$(fetch libsdl2 "${sdls[@]}") || fail "apt-get source libsdl2"
png=$(fetch libpng1.6 "${pngs[@]}") || fail "apt-get source libpng1.6"
zlib=$(fetch zlib "${zlibs[@]}") || fail "apt-get source zlib"
prefix=$(name "$sdl" "$png" "$zlib")
step "sources: libsdl2 $sdl, libpng1.6 $png, zlib $zlib"
rm -rf "$prefix"
mkdir -p "$prefix/include" "$prefix/lib"

# zlib: its library sources compiled straight (Debian's source keeps no
# Windows makefile), the static library only.
step "zlib"
(cd zlib-*/ && for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
    inftrees trees uncompr zutil; do $host-gcc -O2 -c $c.c -o $c.o || exit 1; done &&
    $host-ar rcs "$prefix/lib/libz.a" ./*.o && cp zlib.h zconf.h "$prefix/include/") >>"$log" 2>&1 ||
    fail "zlib"
mkdir -p "$prefix/lib/pkgconfig"
cat >"$prefix/lib/pkgconfig/zlib.pc" <<PC
prefix=$prefix
Name: zlib
Description: zlib compression library
Version: ${zlib#*:}
Libs: -L\${prefix}/lib -lz
Cflags: -I\${prefix}/include
PC

# libpng on that zlib.
step "libpng"
(cd libpng1.6-*/ && ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
    CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" && make -j"$jobs" && make install) >>"$log" 2>&1 ||
    fail "libpng"

# SDL2: the Windows back-ends (Direct3D/GDI video, WASAPI/DirectSound audio)
# need nothing beyond the system's own DLLs.
step "SDL2"
(cd libsdl2-*/ && ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static &&
    make -j"$jobs" && make install) >>"$log" 2>&1 || fail "SDL2"

# The licences of what is linked in, for the download.
mkdir -p "$prefix/licenses"
cp libsdl2-*/LICENSE.txt "$prefix/licenses/SDL2.txt"
cp libpng1.6-*/LICENSE "$prefix/licenses/libpng.txt"
sed -n '/^Copyright notice:/,$p' zlib-*/README >"$prefix/licenses/zlib.txt"
[ -s "$prefix/licenses/zlib.txt" ] || cp zlib-*/README "$prefix/licenses/zlib.txt"
echo "built in $(($(date +%s) - start)) s" >"$prefix/.complete"
step "done in $(($(date +%s) - start)) s: $prefix"
echo "$prefix"
