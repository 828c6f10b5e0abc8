"""The demo's clock, frame intervals and sound against its picture, from a
run's frame log and a recording of what the sound server played.

in_step.py FRAMES RECORDING SONG.wav NAME SECONDS
  FRAMES     the demo's --frame-log
  RECORDING  raw s16le stereo 48 kHz from the sink's monitor, for the run
  SONG.wav   the run's sound as tramotool render --wav writes it
  SECONDS    0 for a whole run (which must last 139.8 s within 1 %), -1 for
             one that was paused (its clock is not held to the wall clock)

Prints one line of figures; exits 1 when the clock strays more than 1 % from
the wall clock, or the sound heard drifts from the picture shown by 30 ms or
more between the first and the last third of the run, or too little of the
song is found in the recording."""
import sys, numpy as np
frames, recording, song, name, seconds = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
PIT = 1193182.0
t, ticks = [], []
for line in open(frames):
    f = dict(w.split('=', 1) for w in line.split())
    t.append(float(f['t'])); ticks.append(int(f['ticks']))
t, ticks = np.array(t), np.array(ticks, dtype=np.int64)
ok = True
# The clock against the wall clock, from the music's start to the end.
m = np.argmax(ticks >= 0)
wall, clock = t[-1] - t[m], (ticks[-1] - ticks[m]) / PIT
whole = t[-1] - t[0]
ratio = clock / wall
line = "%s: %d frames, clock %.2f s in %.2f s of wall time (%.4f)" % (name, len(t), clock, wall, ratio)
if seconds == 0:
    line += "; whole run %.2f s from the first frame (139.80 wanted, %+.2f %%)" % (whole, (whole / 139.8 - 1) * 100)
    ok &= abs(whole / 139.8 - 1) <= 0.01
if seconds >= 0:  # -1: the run was paused, its clock stood still meanwhile
    ok &= abs(ratio - 1) <= 0.01
# Frame intervals after the first second.
d = np.diff(t[t > t[0] + 1]) * 1000
line += "; intervals ms: median %.2f, p99 %.2f, max %.1f, sd %.2f, over 25 ms: %d" % (
    np.median(d), np.percentile(d, 99), d.max(), d.std(), int((d > 25).sum()))
# Sound against picture: where each of a few moments of the song is heard in
# the recording, against when the picture showed it; the spread of the
# difference is how far sound and picture drifted apart.
rec = np.frombuffer(open(recording, 'rb').read(), dtype='<i2').astype(np.float64)
rec = rec[: len(rec) // 2 * 2].reshape(-1, 2).mean(axis=1)
ref = np.frombuffer(open(song, 'rb').read()[44:], dtype='<i2').astype(np.float64).reshape(-1, 2).mean(axis=1)
# The song's sample at each frame: the timer counts from the start offset
# before the first sample; a constant error here cancels in the spread.
songAt = lambda k: (k - ticks[0]) * 48000.0 / PIT
# A song repeats itself (a pattern played again sounds the same), so each
# moment is looked for only near where the one before it was heard: the
# first within five seconds of when it was shown (the recording and the
# window start at different moments), the next ones within a quarter of a
# second of the offset found.
offsets, n = [], 4096
energy = np.concatenate(([0.0], np.cumsum(rec * rec)))  # energy[a:b] of the recording as energy[b] - energy[a]


def heardAt(snip, lo, hi):
    """The best match of snip in rec[lo:hi + n]: (index, correlation)."""
    lo, hi = max(lo, 0), min(hi, len(rec) - n)
    if hi <= lo:
        return 0, 0.0
    part = rec[lo:hi + n]
    size = 1 << int(np.ceil(np.log2(len(part) + n)))
    c = np.fft.irfft(np.fft.rfft(part, size) * np.conj(np.fft.rfft(snip - snip.mean(), size)), size)[: hi - lo]
    j = lo + int(np.argmax(c / np.sqrt(energy[lo + n:hi + n] - energy[lo:hi] + 1e-9)))
    seg = rec[j:j + n]
    return j, (np.corrcoef(seg, snip)[0, 1] if seg.std() > 0 else 0.0)


for s in np.arange(3.0, clock - 1.0, max(1.0, clock / 60)):
    # The first frame from that moment on, and the song's sample it showed
    # (its own, so the frame's spacing adds no error of its own).
    k = np.searchsorted(songAt(ticks), s * 48000)
    if k >= len(t):
        continue
    i, shown = int(songAt(ticks[k])), t[k]
    snip = ref[i:i + n]
    if len(snip) < n or snip.std() < 50:
        continue
    if offsets:
        centre = int((shown + np.median(offsets)) * 48000)
        j, corr = heardAt(snip, centre - 12000, centre + 12000)
    else:
        j, corr = heardAt(snip, int((shown - 5) * 48000), int((shown + 5) * 48000))
    if corr > 0.9:
        offsets.append(j / 48000.0 - shown)
# In step: the sound heard keeps its distance from the picture shown from the
# first third of the run to the last (a frame presented late on a busy
# machine moves one moment, not the distance).
if len(offsets) >= 6:
    o = np.array(offsets) * 1000
    third = len(o) // 3
    drift = abs(np.median(o[-third:]) - np.median(o[:third]))
    late = np.abs(o - np.median(o))
    line += "; sound against picture at %d moments: drift %.0f ms, spread %.0f ms (90 %% within %.0f ms)" % (
        len(o), drift, o.max() - o.min(), np.percentile(late, 90))
    ok &= drift < 30
else:
    line += "; sound found at only %d moments" % len(offsets)
    ok = False
print("busy: " + line)
sys.exit(0 if ok else 1)
