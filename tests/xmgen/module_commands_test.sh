#!/bin/sh
# The module commands of tramotool from the command line:
# module_commands_test.sh TRAMOTOOL XMGEN WORKDIR
set -eu
tool=$1 xmgen=$2 dir=$3
rm -rf "$dir"
mkdir -p "$dir"
"$xmgen" "$dir"
fail() { echo "FAIL: $*" >&2; exit 1; }

# pack, unpack, pack again: the same bytes.
"$tool" pack "$dir/portamento.xm" "$dir/a.mxm"
"$tool" unpack "$dir/a.mxm" "$dir/b.xm"
"$tool" pack "$dir/b.xm" "$dir/c.mxm"
cmp -s "$dir/a.mxm" "$dir/c.mxm" || fail "pack/unpack/pack changed the module"

# wav from either form: a row log starting at row 0, sample 0, rows in time order.
for f in "$dir/arpeggio.xm" "$dir/arpeggio.mxm"; do
  "$tool" wav "$f" "$dir/out.wav" --rate 22050 --rows "$dir/rows.log"
  [ -s "$dir/out.wav" ] || fail "no WAV from $f"
  [ "$(head -n1 "$dir/rows.log")" = "order=0 row=0 sample=0" ] || fail "row log of $f starts wrong"
  [ "$(wc -l < "$dir/rows.log")" -eq 16 ] || fail "row log of $f does not have 16 rows"
  sed 's/.*sample=//' "$dir/rows.log" | sort -n -c || fail "row log of $f not in time order"
  # Exact to the sample: row k begins at tick 6k, a tick being 2983615 / 125
  # PIT clocks, and is mixed from frame floor(clock * 22050 / 1193182) on.
  awk -F'sample=' '{ want = int(NR - 1) * 6 * int(2983615 / 125) * 22050; want = int(want / 1193182)
                     if ($2 != want) { print "row " NR - 1 ": sample " $2 ", want " want; bad = 1 } }
                   END { exit bad }' "$dir/rows.log" || fail "row log of $f not exact"
done

# --interpolation: every mode renders, and they sound different.
for mode in none linear cubic; do
  "$tool" wav "$dir/arpeggio.xm" "$dir/$mode.wav" --interpolation "$mode" || fail "--interpolation $mode"
done
! cmp -s "$dir/none.wav" "$dir/cubic.wav" || fail "--interpolation none sounds like cubic"
! cmp -s "$dir/linear.wav" "$dir/cubic.wav" || fail "--interpolation linear sounds like cubic"

# Bad input: one line, exit 2, no output file.
head -c 700 "$dir/portamento.xm" > "$dir/cut.xm"
printf 'MXM\0garbage' > "$dir/bad.mxm"
for cmd in "pack $dir/cut.xm $dir/none" "unpack $dir/bad.mxm $dir/none" "wav $dir/cut.xm $dir/none" \
           "wav $dir/bad.mxm $dir/none" "wav $dir/arpeggio.xm $dir/none --rate 5" \
           "unpack $dir/portamento.xm $dir/none" "wav $dir/arpeggio.xm $dir/none --interpolation spline"; do
  set +e
  # shellcheck disable=SC2086
  "$tool" $cmd 2> "$dir/err"
  status=$?
  set -e
  [ "$status" -eq 2 ] || fail "tramotool $cmd exited $status"
  [ "$(wc -l < "$dir/err")" -eq 1 ] || fail "tramotool $cmd printed more than one line"
  [ ! -e "$dir/none" ] || fail "tramotool $cmd left an output file"
done
echo "module commands: ok"
