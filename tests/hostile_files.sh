#!/usr/bin/env bash
# Hostile and odd user files through the whole demo, not only the readers:
# mutants of real XMs, of generated ones, of packed modules, and of the
# user's picture (PNG, PGM, and JPEG where the tool takes it) run through
# `tramotool render` of a sanitizer build (--module: 3000 frames with the
# sound mixed; --picture: up to the end of the picture scene). No run may
# crash, trip a sanitizer or hang (60 s each; a clean run takes about one),
# and each ends with 0 or 2. Failing inputs are kept in OUT/failures.
# Usage: hostile_files.sh TRAMOTOOL XMGEN OUT [REAL_XM_DIR]
#   HOSTILE_MUTANTS  mutants per module seed (default 6; ten times that per picture)
set -u
tool=$1
xmgen=$2
out=$3
real=${4:-}
per=${HOSTILE_MUTANTS:-6}
jobs=${JOBS:-8}
py=/usr/bin/python3
[ -x $py ] || py=python3
here=$(dirname "$0")
rm -rf "$out"
mkdir -p "$out/seeds" "$out/mutants" "$out/failures" "$out/work"
# Seeds: the generated modules (XM and packed), the real XMs and their packed
# forms, the demo's own packed song, and pictures.
"$xmgen" "$out/seeds" >/dev/null || exit 1
if [ -n "$real" ] && ls "$real"/*.xm >/dev/null 2>&1; then
    for f in "$real"/*.xm; do
        cp "$f" "$out/seeds/real-$(basename "$f")"
        "$tool" pack "$f" "$out/seeds/real-$(basename "$f" .xm).mxm" 2>/dev/null
    done
else
    echo "hostile: no real modules in '${real}' (make test-modules fetches them): generated ones only"
fi
"$tool" dump module "$out/seeds/embedded.mxm" || exit 1
$py - "$out/seeds" <<'PY'
import struct, sys, zlib
w, h = 146, 200
rows = b''.join(b'\0' + bytes((x * 255 // w + y) & 255 for x in range(w)) for y in range(h))
def chunk(k, b): return struct.pack('>I', len(b)) + k + b + struct.pack('>I', zlib.crc32(k + b) & 0xFFFFFFFF)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 0, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')
open(sys.argv[1] + '/picture.png', 'wb').write(png)
open(sys.argv[1] + '/picture.pgm', 'wb').write(b'P5\n146 200\n255\n' + bytes((x + y) & 255 for y in range(h) for x in range(w)))
PY
# JPEG only where the tool takes a clean one.
if command -v convert >/dev/null && convert "$out/seeds/picture.png" "$out/seeds/picture.jpg" 2>/dev/null &&
    ! "$tool" render --picture "$out/seeds/picture.jpg" --frames 1 >/dev/null 2>&1; then
    echo "hostile: this tramotool takes no JPEG picture yet: JPEG mutants skipped"
    rm -f "$out/seeds/picture.jpg"
fi
n=0
for seed in "$out/seeds"/*; do
    n=$((n + 1))
    case "$seed" in *.png | *.pgm | *.jpg) count=$((per * 10)) ;; *) count=$per ;; esac
    $py "$here/support/mutate.py" "$seed" "$out/mutants" $count $n || exit 1
done

# run FILE: one render of a mutant; prints "FILE STATUS".
run() {
    local f=$1 work
    work=$out/work/$(basename "$f")
    case "$f" in
    *.png | *.pgm | *.jpg) set -- render --picture "$f" --frames 7700 ;;
    *) set -- render --module "$f" --frames 3000 --wav "$work.wav" ;;
    esac
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} UBSAN_OPTIONS=print_stacktrace=1 \
        timeout 60 "$tool" "$@" >/dev/null 2>"$work.err"
    local status=$?
    grep -q "Sanitizer\|runtime error" "$work.err" && status=sanitizer
    echo "$(basename "$f") $status"
    case $status in
    0 | 2) rm -f "$work.err" "$work.wav" ;;
    *) cp "$f" "$work.err" "$out/failures/" ;;
    esac
}
export -f run
export out tool
started=$(date +%s)
find "$out/mutants" -type f | sort | xargs -P "$jobs" -I{} bash -c 'run "$@"' _ {} >"$out/results"
took=$(($(date +%s) - started))
total=$(wc -l <"$out/results")
summary=$(awk '{ split($1, a, "-"); kind = ($1 ~ /\.(png|pgm|jpg)$/) ? "picture" : "module"; n[kind " exit " $2]++ }
               END { for (k in n) printf "%s %d, ", k, n[k] }' "$out/results" | sed 's/, $//')
echo "hostile: $total runs in ${took}s ($n seeds): $summary"
bad=$(awk '$2 != 0 && $2 != 2' "$out/results" | wc -l)
if [ "$bad" -gt 0 ]; then
    echo "FAIL: $bad runs crashed, hung (124) or tripped a sanitizer; inputs in $out/failures:"
    awk '$2 != 0 && $2 != 2' "$out/results" | head -20
    exit 1
fi
rm -rf "$out/work" "$out/mutants"
echo "hostile: 0 failed"
