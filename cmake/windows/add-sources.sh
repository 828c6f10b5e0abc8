#!/usr/bin/env bash
# Lets apt-get source fetch Debian's (or Ubuntu's) source packages: when apt
# knows no source of zlib, adds deb-src entries mirroring the machine's own
# deb entries for the distribution's archives, then updates the lists.
# Run as root (the Makefile adds sudo).
set -euo pipefail
if apt-cache showsrc zlib 2>/dev/null | grep -q '^Version:'; then exit 0; fi
out=/etc/apt/sources.list.d/tramolundevisca-src.sources
archive='deb\.debian\.org|security\.debian\.org|archive\.ubuntu\.com|security\.ubuntu\.com|ports\.ubuntu\.com'
{
    # deb822 files: each paragraph of Types: deb for the archives, as deb-src.
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && [ "$f" != "$out" ] || continue
        awk -v RS= -v ORS='\n\n' -v archive="$archive" \
            '/(^|\n)Types:[^\n]*deb/ && $0 ~ archive { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
    done
} >"$out"
# One-line entries in their own file, in their own format.
list=/etc/apt/sources.list.d/tramolundevisca-src.list
cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | grep -E "^deb[[:space:]]" | grep -E "$archive" |
    sed 's/^deb\([[:space:]]\)/deb-src\1/' >"$list" || true
[ -s "$list" ] || rm -f "$list"
[ -s "$out" ] || rm -f "$out"
apt-get update -qq
