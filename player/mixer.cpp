// The software mixer: one voice per channel plus a fading-out copy that takes
// over the old sound when a new note starts, cubic (Catmull-Rom), linear or
// no interpolation, per-frame volume ramps, and a soft limiter at the output.
//
// Volume ramps: a change flagged quick (note start, cut, set volume) ramps
// over 5 ms; any other change (slides, envelopes) over the whole tick.
//
// Speed: a voice is mixed in runs: until the next loop point, sample edge or
// ramp end it reads its values directly (no per-frame checks), four frames
// per step with SSE2 (mixDirectSse2; mixDirectPlain is the same arithmetic
// frame by frame and the two are tested identical). The four-tap sum is exact
// integer arithmetic; the gain product and the accumulator are float, and
// each output value sums its voices in the same order however the frames are
// split into calls, so the output does not depend on the call sizes.
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/codepath.h"
#include "player/player.h"
#include "player/player_internal.h"

namespace demo::player {

namespace {

// Interpolation as four weights on the values i - 1 .. i + 2 around a
// position i + x, for 1024 phases x, 2.14 fixed point, each row summing to
// exactly 16384: Catmull-Rom (cubic, the default), linear, or the value at i
// alone (none). Every mode runs the same four-tap loops.
constexpr int PhaseBits = 10;
struct TapTable {
    int16_t w[1 << PhaseBits][4];
};
constexpr int roundToInt(double x) { return x >= 0 ? static_cast<int>(x + 0.5) : -static_cast<int>(-x + 0.5); }
constexpr TapTable makeTaps(PlayerInterpolation mode) {
    TapTable t{};
    for (int i = 0; i < (1 << PhaseBits); ++i) {
        double x = static_cast<double>(i) / (1 << PhaseBits);
        double x2 = x * x, x3 = x2 * x;
        int w0 = 0, w2 = 0, w3 = 0;
        if (mode == PlayerInterpolation::Cubic) {
            w0 = roundToInt(16384.0 * (-x3 + 2 * x2 - x) / 2);
            w2 = roundToInt(16384.0 * (-3 * x3 + 4 * x2 + x) / 2);
            w3 = roundToInt(16384.0 * (x3 - x2) / 2);
        } else if (mode == PlayerInterpolation::Linear) {
            w2 = roundToInt(16384.0 * x);
        }
        t.w[i][0] = static_cast<int16_t>(w0);
        t.w[i][1] = static_cast<int16_t>(16384 - w0 - w2 - w3);
        t.w[i][2] = static_cast<int16_t>(w2);
        t.w[i][3] = static_cast<int16_t>(w3);
    }
    return t;
}
constexpr TapTable Cubic = makeTaps(PlayerInterpolation::Cubic), Linear = makeTaps(PlayerInterpolation::Linear),
                   Nearest = makeTaps(PlayerInterpolation::None);
const TapTable* taps = &Cubic;  // the mode in use (a tool setting, kept across loads)

constexpr int64_t One = int64_t{1} << 32;

// Gains are 8.24 (1 << 24 = full scale), so that a ramp's per-frame step
// keeps its size even on a quiet voice over a long tick; the product uses
// the gain as a float scaled to 16.16 (an exact power-of-two scaling).
constexpr float GainScale = 1.0f / 256;
inline float gainFloat(int32_t g) { return static_cast<float>(g) * GainScale; }

inline int32_t valueAt(const uint8_t* data, bool is16, int32_t i) {
    if (is16) return static_cast<int16_t>(data[2 * i] | data[2 * i + 1] << 8);
    return static_cast<int8_t>(data[i]) * 256;
}

// Sample value `i` (from the sample's start) as the voice hears it: past a
// loop's end the loop goes on, before its start (once looped) it comes back
// round, outside a sample there is silence.
int32_t fetch(const Voice& v, const uint8_t* data, int32_t i) {
    if (v.loop == 1) {
        int32_t len = v.loopEnd - v.loopStart;
        if (i >= v.loopEnd) i = v.loopStart + (i - v.loopStart) % len;
        else if (i < v.loopStart && v.looped) i = v.loopEnd - 1 - (v.loopStart - 1 - i) % len;
    } else if (v.loop == 2) {
        for (int k = 0; k < 8; ++k) {  // a loop shorter than the reach reflects more than once
            if (i >= v.loopEnd) i = 2 * v.loopEnd - 1 - i;
            else if (i < v.loopStart && v.looped) i = 2 * v.loopStart - 1 - i;
            else break;
        }
    }
    if (i < 0 || i >= v.length) return 0;
    return valueAt(data, v.is16, i);
}

// Wraps a position that has run past a boundary back into the sample.
void normalize(Voice& v) {
    if (v.loop == 0) {
        if (v.pos >= int64_t{v.length} * One || v.pos < 0) v.active = 0;
        return;
    }
    int64_t start = int64_t{v.loopStart} * One, len = int64_t{v.loopEnd - v.loopStart} * One;
    if (v.loop == 1) {
        if (v.pos >= start + len) {
            v.pos = start + (v.pos - start) % len;
            v.looped = 1;
        }
        return;
    }
    int64_t r = v.pos - start;
    if ((!v.backward && r >= len) || (v.backward && r <= 0)) {
        // Unfold the bounces into one forward run over twice the loop, wrap,
        // fold back: forward r = u, backward r = 2 len - u.
        int64_t u = v.backward ? 2 * len - r : r;
        u %= 2 * len;
        v.backward = u >= len;
        v.pos = start + (v.backward ? 2 * len - u : u);
        v.looped = 1;
    }
}

inline bool reversed(const Voice& v) { return v.backward; }

// Frames from now on for which every value the interpolation reads lies
// plainly inside the sample (no loop, no edge), so it can read directly.
uint32_t directFrames(const Voice& v, uint32_t frames) {
    int32_t lo = v.looped ? v.loopStart : 0;
    int32_t hi = v.loop ? v.loopEnd : v.length;
    int32_t idx = static_cast<int32_t>(v.pos >> 32);
    if (idx - 1 < lo || idx + 2 >= hi) return 0;
    if (v.step == 0) return frames;
    uint64_t n;
    if (!reversed(v)) n = static_cast<uint64_t>((int64_t{hi - 2} * One - v.pos - 1)) / v.step + 1;
    else n = static_cast<uint64_t>(v.pos - int64_t{lo + 1} * One) / v.step + 1;
    return n < frames ? static_cast<uint32_t>(n) : frames;
}

// A run of direct frames, the plain way. Each frame: the cubic sum of four
// values (2.14 weights, so >> 14 gives the value again), then that value
// times each side's gain (8.24, as a float scaled to 16.16) added to the
// output, which is thus in units of 1/65536 of an output step. Gains step by
// their integer deltas per frame.
template <bool Is16>
void mixDirectPlain(Voice& v, const uint8_t* data, float* out, uint32_t n) {
    int64_t pos = v.pos;
    int64_t step = reversed(v) ? -static_cast<int64_t>(v.step) : static_cast<int64_t>(v.step);
    int32_t gl = v.gainL, gr = v.gainR;
    const int32_t dl = v.rampFrames ? v.deltaL : 0, dr = v.rampFrames ? v.deltaR : 0;
    for (uint32_t k = 0; k < n; ++k) {
        int32_t i = static_cast<int32_t>(pos >> 32);
        const int16_t* w = taps->w[(pos >> (32 - PhaseBits)) & ((1 << PhaseBits) - 1)];
        int32_t s = (w[0] * valueAt(data, Is16, i - 1) + w[1] * valueAt(data, Is16, i) +
                     w[2] * valueAt(data, Is16, i + 1) + w[3] * valueAt(data, Is16, i + 2)) >>
                    14;
        float fs = static_cast<float>(s);
        out[0] += fs * gainFloat(gl);
        out[1] += fs * gainFloat(gr);
        out += 2;
        gl += dl;
        gr += dr;
        pos += step;
    }
    v.pos = pos;
    v.gainL = gl;
    v.gainR = gr;
}

#if defined(__SSE2__)
// The same run two frames at a time, with the same arithmetic in the same
// order, so the result is identical to mixDirectPlain bit for bit. The four
// values of a frame are 16-bit lanes (8-bit values in the high byte, which is
// the value times 256) and pmaddwd forms the cubic sum in two halves; the
// halves are added across, so each sum lands in both lanes of its frame, one
// per side; those lanes then meet the gains [left, right, left, right].
template <bool Is16, bool Ramp>
void mixDirectSse2(Voice& v, const uint8_t* data, float* out, uint32_t n) {
    int64_t pos = v.pos;
    int64_t step = reversed(v) ? -static_cast<int64_t>(v.step) : static_cast<int64_t>(v.step);
    int32_t gl = v.gainL, gr = v.gainR;
    const int32_t dl = v.rampFrames ? v.deltaL : 0, dr = v.rampFrames ? v.deltaR : 0;
    constexpr int Bytes = Is16 ? 2 : 1;
    const uint8_t* base = data - Bytes;  // so value i - 1 is at base + i * Bytes
    const uint8_t* table = reinterpret_cast<const uint8_t*>(taps->w);
    auto values = [&](int64_t p) {
        const uint8_t* a = base + (p >> 32) * Bytes;
        if constexpr (Is16) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
        int32_t four;
        std::memcpy(&four, a, 4);
        return _mm_cvtsi32_si128(four);
    };
    auto weights = [&](int64_t p) {
        return _mm_loadl_epi64(
            reinterpret_cast<const __m128i*>(table + ((p >> (32 - PhaseBits - 3)) & (((1 << PhaseBits) - 1) << 3))));
    };
    __m128i g = _mm_setr_epi32(gl, gr, gl + dl, gr + dr);
    const __m128i d2 = _mm_setr_epi32(2 * dl, 2 * dr, 2 * dl, 2 * dr);
    const __m128 scale = _mm_set1_ps(GainScale);
    const __m128 steady = _mm_mul_ps(_mm_cvtepi32_ps(g), scale);  // the gains when not ramping
    auto pair = [&] {
        int64_t p0 = pos, p1 = pos + step;
        pos = p1 + step;
        __m128i x;
        if constexpr (Is16) x = _mm_unpacklo_epi64(values(p0), values(p1));
        else x = _mm_unpacklo_epi8(_mm_setzero_si128(), _mm_unpacklo_epi32(values(p0), values(p1)));
        __m128i m = _mm_madd_epi16(x, _mm_unpacklo_epi64(weights(p0), weights(p1)));
        __m128i sum = _mm_srai_epi32(_mm_add_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1))), 14);
        __m128 gains = Ramp ? _mm_mul_ps(_mm_cvtepi32_ps(g), scale) : steady;
        _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_mul_ps(_mm_cvtepi32_ps(sum), gains)));
        out += 4;
        if constexpr (Ramp) g = _mm_add_epi32(g, d2);
    };
    uint32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        pair();
        pair();
    }
    if (k + 2 <= n) {
        pair();
        k += 2;
    }
    v.pos = pos;
    v.gainL = _mm_cvtsi128_si32(g);
    v.gainR = _mm_cvtsi128_si32(_mm_shuffle_epi32(g, _MM_SHUFFLE(1, 1, 1, 1)));
    if (k < n) mixDirectPlain<Is16>(v, data, out, n - k);
}
#endif

// The code path (base/codepath.h) picks the loop: SSE2 runs from the Vector
// level up, plain runs at Scalar; at Plain, mixVoice sends every frame
// through the fully checked fetch instead.
template <bool Is16>
void mixDirect(Voice& v, const uint8_t* data, float* out, uint32_t n) {
#if defined(__SSE2__)
    if (codePath() >= CodePath::Vector) {
        if (v.rampFrames) return mixDirectSse2<Is16, true>(v, data, out, n);
        return mixDirectSse2<Is16, false>(v, data, out, n);
    }
#endif
    mixDirectPlain<Is16>(v, data, out, n);
}

// One frame the plain way: every value through fetch().
void mixPlainFrame(Voice& v, const uint8_t* data, float* out) {
    int32_t i = static_cast<int32_t>(v.pos >> 32);
    const int16_t* w = taps->w[(v.pos >> (32 - PhaseBits)) & ((1 << PhaseBits) - 1)];
    int32_t s = (w[0] * fetch(v, data, i - 1) + w[1] * fetch(v, data, i) + w[2] * fetch(v, data, i + 1) +
                 w[3] * fetch(v, data, i + 2)) >>
                14;
    float fs = static_cast<float>(s);
    out[0] += fs * gainFloat(v.gainL);
    out[1] += fs * gainFloat(v.gainR);
    if (v.rampFrames) {
        v.gainL += v.deltaL;
        v.gainR += v.deltaR;
    }
    v.pos += reversed(v) ? -static_cast<int64_t>(v.step) : static_cast<int64_t>(v.step);
}

void endRampIfDone(Voice& v, uint32_t n) {
    if (!v.rampFrames) return;
    v.rampFrames -= n;
    if (v.rampFrames == 0) {
        v.gainL = v.targetL;
        v.gainR = v.targetR;
    }
}

void mixVoice(const State& s, Voice& v, float* out, uint32_t frames) {
    const uint8_t* data = s.module + v.data;
    while (frames && v.active) {
        uint32_t limit = v.rampFrames ? (v.rampFrames < frames ? v.rampFrames : frames) : frames;
        if (v.gainL == 0 && v.gainR == 0 && v.rampFrames == 0) {
            // Silent: only the position moves.
            int64_t step = static_cast<int64_t>(v.step);
            v.pos += (reversed(v) ? -step : step) * limit;
            normalize(v);
            out += 2 * limit;
            frames -= limit;
            continue;
        }
        uint32_t n = codePath() == CodePath::Plain ? 0 : directFrames(v, limit);
        if (n) {
            if (v.is16) mixDirect<true>(v, data, out, n);
            else mixDirect<false>(v, data, out, n);
        } else {
            n = 1;
            mixPlainFrame(v, data, out);
        }
        endRampIfDone(v, n);
        normalize(v);
        out += 2 * n;
        frames -= n;
    }
}

struct PanTable {
    float l[256], r[256];
};
const PanTable& panTable() {
    static const PanTable t = [] {
        PanTable p{};
        for (int i = 0; i < 256; ++i) {
            p.l[i] = static_cast<float>(std::sqrt((256.0 - i) / 256.0));
            p.r[i] = static_cast<float>(std::sqrt(i / 256.0));
        }
        return p;
    }();
    return t;
}

void setTarget(Voice& v, int32_t l, int32_t r, uint32_t frames) {
    if (l == v.targetL && r == v.targetR && (v.rampFrames || (v.gainL == l && v.gainR == r))) return;
    v.targetL = l;
    v.targetR = r;
    if (frames == 0) frames = 1;
    v.rampFrames = frames;
    v.deltaL = (l - v.gainL) / static_cast<int32_t>(frames);
    v.deltaR = (r - v.gainR) / static_cast<int32_t>(frames);
}

double frequency(const State& s, int32_t period) {
    if (s.linear) {
        if (period < s.header.pitchMin) period = s.header.pitchMin;
        if (period > s.header.pitchMax) period = s.header.pitchMax;
        return 8363.0 * std::exp2(-period / 3072.0);
    }
    return period > 0 ? 8363.0 * 1712.0 / period : 0.0;
}

}  // namespace

// FT2's amplification, 1x to 32x: a channel at full volume playing a
// full-scale sample reaches amp / 32 of full scale (32x is full amplitude for
// one channel), before the pan law. It is normalised by channel count as
// 32 / sqrt(channels), in FT2's whole steps: channels that do not move
// together add up in power, so a busy mix carries about the power of one
// channel at full amplitude and leaves its peaks under the limiter's knee.
uint32_t amplification(uint32_t channels) {
    long amp = std::lrint(32.0 / std::sqrt(static_cast<double>(channels ? channels : 1)));
    return static_cast<uint32_t>(amp < 1 ? 1 : amp > 32 ? 32 : amp);
}

void updateVoices(State& s) {
    uint32_t quick = s.rate / 200;  // 5 ms
    uint32_t mute = s.muteMask.load(std::memory_order_relaxed);
    // finalVolume 0..32768 times this is the voice's 8.24 gain.
    double master = amplification(s.header.channels) / 32.0 * 16777216.0 / 32768.0;
    const PanTable& pan = panTable();
    for (uint32_t c = 0; c < s.header.channels; ++c) {
        Channel& ch = s.channels[c];
        Voice& v = s.voices[c];
        bool quickRamp = ch.status & StatusQuickVolume;
        if (ch.status & StatusTrigger) {
            if (v.active) {  // the old sound fades out on its own voice
                Voice& f = s.voices[MaxChannels + c];
                f = v;
                setTarget(f, 0, 0, quick);
            }
            v = Voice{};
            if (ch.hasSample && ch.sampleAt) {
                mxm::SampleHeader sh = mxm::sampleHeader(s.module + ch.sampleAt);
                v.is16 = (sh.mode & mxm::Sample16Bit) ? 1 : 0;
                uint32_t bytes = v.is16 ? 2 : 1;
                v.data = s.header.sampleData + sh.start;
                v.length = static_cast<int32_t>((sh.end - sh.start) / bytes);
                v.loop = (sh.mode & mxm::SampleLoop) ? ((sh.mode & mxm::SamplePingPong) ? 2 : 1) : 0;
                v.loopStart = static_cast<int32_t>((sh.loopStart - sh.start) / bytes);
                v.loopEnd = v.length;
                if (v.loop && v.loopStart >= v.loopEnd) v.loop = 0;
                if (ch.startPosition < static_cast<uint32_t>(v.length)) {
                    v.active = 1;
                    v.pos = int64_t{ch.startPosition} * One;
                }
            }
            quickRamp = true;
        }
        if (v.active) {
            double f = frequency(s, ch.finalPeriod);
            v.step = static_cast<uint64_t>(f / s.rate * 4294967296.0);
            double g = (mute >> c & 1) ? 0.0 : ch.finalVolume * master;
            uint8_t p = ch.finalPanning;
            setTarget(v, static_cast<int32_t>(g * pan.l[p]), static_cast<int32_t>(g * pan.r[p]),
                      quickRamp || (mute >> c & 1) ? quick : s.tickFrames);
        }
        ch.status = 0;
    }
    // Fading copies end once silent.
    for (uint32_t c = 0; c < s.header.channels; ++c) {
        Voice& f = s.voices[MaxChannels + c];
        if (f.active && f.rampFrames == 0 && f.gainL == 0 && f.gainR == 0) f.active = 0;
    }
}

void mixVoices(State& s, float* accum, uint32_t frames) {
    for (uint32_t c = 0; c < s.header.channels; ++c) {
        mixVoice(s, s.voices[c], accum, frames);
        Voice& f = s.voices[MaxChannels + c];
        mixVoice(s, f, accum, frames);
        if (f.active && f.rampFrames == 0) f.active = 0;
    }
}

namespace {
constexpr int32_t Knee = 24576;  // the limiter's knee: 3/4 of full scale
}  // namespace

// Soft limiter: straight up to Knee, then a tanh knee that approaches full
// scale and never reaches it, so the output never clips.
int16_t limitSample(int32_t v) {
    if (v <= Knee && v >= -Knee) return static_cast<int16_t>(v);
    double a = (std::abs(static_cast<double>(v)) - Knee) / (32767.0 - Knee);
    double y = Knee + (32767.0 - Knee) * std::tanh(a);
    int32_t r = static_cast<int32_t>(y);
    if (r > 32767) r = 32767;
    return static_cast<int16_t>(v < 0 ? -r : r);
}

namespace {

// A mixed value (units of 1/65536 of an output step) in whole output steps,
// truncated toward zero. Defined for every float, where a plain cast is not:
// NaN is silence, and values past the 32-bit range stop at its ends.
inline int32_t toSteps(float v) {
    float x = v * (1.0f / 65536);
    if (x != x) return 0;
    if (x >= 2147483648.0f) return INT32_MAX;
    if (x < -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(x);
}

}  // namespace

// One mixed value to the output, the plain way.
int16_t outputSample(float v) { return limitSample(toSteps(v)); }

namespace {

// limitSample's knee read from a table for |v| in Knee + 1 .. Knee + KneeReach
// (past it the curve is within a step of full scale and rarely reached):
// entry k is limitSample(Knee + 1 + k) - Knee. Built once from limitSample, so
// it is identical to it.
constexpr int32_t KneeReach = 40960;
struct KneeTable {
    uint16_t r[KneeReach];
};
const KneeTable& kneeTable() {
    static const KneeTable t = [] {
        KneeTable k{};
        for (int32_t i = 0; i < KneeReach; ++i) k.r[i] = static_cast<uint16_t>(limitSample(Knee + 1 + i) - Knee);
        return k;
    }();
    return t;
}

inline int16_t limitLoud(const KneeTable& t, int32_t v) {
    uint32_t a = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);  // INT32_MIN too
    if (a <= Knee) return static_cast<int16_t>(v);
    if (a > Knee + KneeReach) return limitSample(v);
    int32_t r = Knee + t.r[a - Knee - 1];
    return static_cast<int16_t>(v < 0 ? -r : r);
}

}  // namespace

void prepareOutput() { kneeTable(); }

void setInterpolation(PlayerInterpolation mode) {
    taps = mode == PlayerInterpolation::None ? &Nearest : mode == PlayerInterpolation::Linear ? &Linear : &Cubic;
}

// The same over a block, eight at a time: a group that stays inside the knee
// (nearly all of them) is only scaled and narrowed; any other group goes value
// by value, from the floats, through the knee table. (The SIMD conversion
// turns NaN and out-of-range values into INT32_MIN, which counts as loud, so
// such a group always takes the value-by-value way.)
void outputBlock(const float* in, int16_t* out, uint32_t count) {
    const KneeTable& t = kneeTable();
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(1.0f / 65536);
    const __m128i hi = _mm_set1_epi32(Knee), lo = _mm_set1_epi32(-Knee);
    for (; i + 8 <= count; i += 8) {
        __m128i a = _mm_cvttps_epi32(_mm_mul_ps(_mm_loadu_ps(in + i), scale));
        __m128i b = _mm_cvttps_epi32(_mm_mul_ps(_mm_loadu_ps(in + i + 4), scale));
        __m128i loud = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(a, hi), _mm_cmplt_epi32(a, lo)),
                                    _mm_or_si128(_mm_cmpgt_epi32(b, hi), _mm_cmplt_epi32(b, lo)));
        if (_mm_movemask_epi8(loud) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
        } else {
            for (int k = 0; k < 8; ++k) out[i + k] = limitLoud(t, toSteps(in[i + k]));
        }
    }
#endif
    for (; i < count; ++i) out[i] = limitLoud(t, toSteps(in[i]));
}

}  // namespace demo::player
