#!/usr/bin/env bash
# Makes cmake/windows/tramolundevisca.ico, the programs' icon, from a frame of
# the demo: a square from the warp scene at 256, 48, 32 and 16 pixels, each
# stored as a PNG in the icon file (as Windows reads them since Vista).
# Usage: make-icon.sh build/tramotool  (a native tramotool; needs ImageMagick)
set -euo pipefail
tool=$1
out=$(dirname "$0")/tramolundevisca.ico
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" render --frames 1601 --every 1600 --png "$work" >/dev/null
sizes=(256 48 32 16)
for s in "${sizes[@]}"; do
    convert "$work/frame-001600.png" -crop 200x200+60+0 +repage -resize "${s}x$s" "PNG32:$work/$s.png"
done
# ICONDIR (reserved 0, type 1, count), then one 16-byte entry per image
# (width and height, 0 meaning 256; colours 0, reserved 0, planes 1, 32 bits;
# the PNG's size and offset), then the PNGs.
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16)); }
{
    le16 0; le16 1; le16 ${#sizes[@]}
    offset=$((6 + 16 * ${#sizes[@]}))
    for s in "${sizes[@]}"; do
        bytes=$(stat -c %s "$work/$s.png")
        printf "\\x$(printf %02x $((s & 255)))\\x$(printf %02x $((s & 255)))\\x00\\x00"
        le16 1; le16 32; le32 "$bytes"; le32 "$offset"
        offset=$((offset + bytes))
    done
    for s in "${sizes[@]}"; do cat "$work/$s.png"; done
} >"$out"
echo "$out: $(stat -c %s "$out") bytes"
