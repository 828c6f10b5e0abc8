// Our player against libopenmpt, the reference XM player, on the test
// modules of tests/xmgen and on real modules:
// - the (order, row) heard at the middle of every tick is libopenmpt's,
//   except where libopenmpt and FastTracker 2 differ: there FT2's position is
//   expected (table FT2Differences);
// - one channel at a time (libopenmpt mutes the others; ours plays a copy of
//   the module whose other channels keep only their flow and global effects):
//   per row the level (L^2 + R^2) within 1 dB of libopenmpt's after one gain
//   for the module, the balance L^2 / (L^2 + R^2) within 0.05 (FT2's
//   square-root pan law), and, for modules with pitch effects, the dominant
//   frequency of every tick within 1%; where FT2 plays a level or a pitch
//   that libopenmpt does not, FT2's is expected (FT2LevelDifferences,
//   FT2PitchDifferences);
// - real modules (Debian's heroes-sound-tracks, fetched once by `make
//   test-modules`, never kept in the repository) packed to the embedded
//   format: the same row sequence as libopenmpt, row starts within one tick.
// A channel that renders silent, or a module that is missing, is a failure.
//
// Tick lengths differ on purpose: ours is 2983615 / tempo PIT clocks,
// libopenmpt's 2.5 / tempo seconds, 0.022% shorter. Each player's rows and
// ticks are therefore measured on its own clock, and times are compared
// after scaling by that ratio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/memory.h"
#include "hosts/headless/headless.h"
#include "media/image.h"
#include "platform/platform.h"
#include "player/format.h"
#include "player/pack.h"
#include "player/player.h"
#include "player/xm.h"
#include "tests/xmgen/xmgen.h"

#if DEMO_HAVE_OPENMPT
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>
#endif

namespace demo {
namespace {

#if DEMO_HAVE_OPENMPT

constexpr uint32_t Rate = 48000;
constexpr uint32_t Chunk = 16;     // frames rendered between position reads
constexpr double MaxSeconds = 60;  // test modules are far shorter

struct RowStart {
    uint16_t position;  // order << 8 | row
    uint64_t frame;     // first output frame of the row
};

struct Rendering {
    std::vector<int16_t> audio;  // interleaved stereo at Rate
    std::vector<RowStart> rows;
    // Position heard at `frame`.
    uint16_t positionAt(uint64_t frame) const {
        auto it = std::upper_bound(rows.begin(), rows.end(), frame,
                                   [](uint64_t f, const RowStart& r) { return f < r.frame; });
        return it == rows.begin() ? rows.front().position : std::prev(it)->position;
    }
    uint64_t frames() const { return audio.size() / 2; }
};

std::string positionText(uint16_t p) { return "(" + std::to_string(p >> 8) + "," + std::to_string(p & 255) + ")"; }

alignas(64) uint8_t workBlock[16384];

Rendering renderOurs(std::vector<uint8_t> module, uint32_t rate, double seconds) {
    Rendering out;
    headless::Settings s;
    s.audioRate = rate;
    s.fps = static_cast<double>(rate) / Chunk;
    s.renderAudio = true;
    headless::configure(s);
    PlayerWorkBlock = workBlock;
    if (!playerLoad(workBlock, 65536, module.data(), static_cast<uint32_t>(module.size()), 0x240)) return out;
    playerStart(0);
    out.rows.push_back({playerPosition(), 0});
    const uint64_t limit = static_cast<uint64_t>(seconds * rate);
    while (headless::audioOut().size() / 2 < limit) {
        uint64_t before = headless::audioOut().size() / 2;
        host::waitRetrace();
        uint16_t p = playerPosition();
        if (p != out.rows.back().position) out.rows.push_back({p, before});
    }
    playerStop();
    out.audio = headless::audioOut();
    return out;
}

struct Reference {
    Rendering r;
    std::vector<int> tempos;  // tempo in effect at each row start
    uint64_t songFrames = 0;  // the song's length; libopenmpt renders a little past it
};

// libopenmpt to the end of the song (it stops at the first repeat).
Reference renderReference(const std::vector<uint8_t>& xmBytes, uint32_t rate, int soloChannel = -1) {
    Reference out;
    openmpt::module_ext mod(xmBytes.data(), xmBytes.size());
    mod.set_repeat_count(0);
    if (soloChannel >= 0) {
        auto* in = static_cast<openmpt::ext::interactive*>(mod.get_interface(openmpt::ext::interactive_id));
        for (int c = 0; c < mod.get_num_channels(); ++c) in->set_channel_mute_status(c, c != soloChannel);
    }
    out.songFrames = static_cast<uint64_t>(mod.get_duration_seconds() * rate);
    int16_t buf[2 * Chunk];
    uint64_t frame = 0;
    int last = -1;
    for (;;) {
        size_t n = mod.read_interleaved_stereo(static_cast<int32_t>(rate), Chunk, buf);
        if (n == 0) break;
        int p = mod.get_current_order() << 8 | mod.get_current_row();
        if (p != last) {
            out.r.rows.push_back({static_cast<uint16_t>(p), frame});
#if OPENMPT_API_VERSION_AT_LEAST(0, 7, 0)
            out.tempos.push_back(static_cast<int>(mod.get_current_tempo2()));  // whole tempos in XM
#else
            out.tempos.push_back(mod.get_current_tempo());
#endif
            last = p;
        }
        out.r.audio.insert(out.r.audio.end(), buf, buf + 2 * n);
        frame += n;
        if (frame > MaxSeconds * rate) break;
    }
    // Rows from the song's end on are the start of the repeat: not compared.
    while (out.r.rows.size() > 1 && out.r.rows.back().frame + Chunk >= out.songFrames) {
        out.r.rows.pop_back();
        out.tempos.pop_back();
    }
    return out;
}

double ourTickFrames(int tempo, uint32_t rate) { return (2983615 / tempo) * static_cast<double>(rate) / host::PitRate; }
double referenceTickFrames(int tempo, uint32_t rate) { return rate * 2.5 / tempo; }

// Where libopenmpt and FT2 disagree, FT2 is expected: module, first and
// last tick (inclusive) and FT2's position there; each entry names the
// difference.
struct Ft2Difference {
    const char* module;
    int firstTick, lastTick;
    uint16_t ft2Position;
    const char* difference;
};
// patterndelay: (0,4) holds EE1 and D04. FT2 takes the break after the row's
// first pass and spends the delay's repeat on the target row (1,4) without
// reading its note; libopenmpt repeats (0,4) and then plays (1,4) in full.
// From there on FT2 is 6 ticks ahead. (2,4) holds EE1 and D00: FT2 goes on
// to the restart after one pass and spends the repeat on (0,0), where
// libopenmpt's song has ended (tick 84) and it reports (0,0) for good.
constexpr Ft2Difference FT2Differences[] = {
    {"patterndelay", 42, 47, 0x0104, "pattern delay with a break: the repeat runs on the target row"},
    {"patterndelay", 48, 53, 0x0105, "6 ticks ahead after the skipped row"},
    {"patterndelay", 54, 59, 0x0106, "6 ticks ahead after the skipped row"},
    {"patterndelay", 60, 62, 0x0200, "6 ticks ahead after the skipped row"},
    {"patterndelay", 63, 65, 0x0201, "6 ticks ahead after the skipped row"},
    {"patterndelay", 66, 68, 0x0202, "6 ticks ahead after the skipped row"},
    {"patterndelay", 69, 71, 0x0203, "6 ticks ahead after the skipped row"},
    {"patterndelay", 72, 74, 0x0204, "pattern delay with a break: one pass, then the restart"},
    {"patterndelay", 75, 77, 0x0000, "the delay's repeat spent on the restart row"},
    {"patterndelay", 78, 80, 0x0001, "FT2 plays on past libopenmpt's song end"},
    {"patterndelay", 81, 83, 0x0002, "FT2 plays on past libopenmpt's song end"},
};

uint16_t expectedAtTick(const char* module, int tick, uint16_t reference) {
    for (const Ft2Difference& d : FT2Differences)
        if (std::string(d.module) == module && tick >= d.firstTick && tick <= d.lastTick) return d.ft2Position;
    return reference;
}

// Rows of one channel whose level under FT2 differs from libopenmpt's by a
// known amount (dB, ours minus reference, after the module's gain).
struct Ft2LevelDifference {
    const char* module;
    int channel;
    uint16_t firstPosition, lastPosition;  // order << 8 | row, inclusive
    double ft2Db;
    const char* difference;
};
constexpr Ft2LevelDifference FT2LevelDifferences[] = {
    // Tremolo changes the output volume only, and FT2 resets it at no row:
    // the last tremolo volume of row 24 (52 of 64) stays on until a volume
    // is set. libopenmpt goes back to 64 when the effect stops.
    {"vibrato", 1, 0x0019, 0x001A, -1.80, "tremolo's last volume stays after the effect (20 log10(52/64))"},
    // FT2 works the channels in order, each to its final volume: channel 1's
    // global volume slide reaches channel 0 a tick later, and ramps over the
    // tick as every non-quick volume change does. libopenmpt applies the
    // global volume at once to the whole mix. Global volumes 12, 15 .. 27 on
    // ticks 60-65, heard a tick late and ramped: -1.94 dB over the row.
    {"globalvolume", 0, 0x000A, 0x000A, -1.94, "a global slide on a later channel reaches channel 0 a tick late"},
};

double expectedLevelDifference(const char* module, int channel, uint16_t position) {
    for (const Ft2LevelDifference& d : FT2LevelDifferences)
        if (std::string(d.module) == module && d.channel == channel && position >= d.firstPosition &&
            position <= d.lastPosition)
            return d.ft2Db;
    return 0;
}

// Ticks of one channel whose pitch under FT2 differs from libopenmpt's:
// FT2's pitch, in semitones above the samples' C-4 (8363 / 32 Hz).
struct Ft2PitchDifference {
    const char* module;
    int channel;
    int firstTick, lastTick;
    double ft2Semitones;
    const char* difference;
};
constexpr Ft2PitchDifference FT2PitchDifferences[] = {
    // FT2 runs vibrato on the ticks after the first only; libopenmpt already
    // bends the first tick of a row that starts a vibrato.
    {"vibrato", 0, 24, 24, 9, "first tick of 400 after a plain row: A-4 unbent"},
    {"vibrato", 0, 48, 48, 9, "first tick of 438 after a plain row: A-4 unbent"},
    {"vibrato", 0, 78, 78, 9, "first tick of 45A after a plain row: A-4 unbent"},
    {"vibrato", 0, 96, 96, 12, "first tick of a new C-5 with volume-column vibrato: unbent"},
    // FT2 puts the pitch back only when a 4xy or 6xy ends; the volume
    // column's vibrato (square, depth 8: 63/64 semitone up at the last tick)
    // leaves its bend on through the plain rows after it.
    {"vibrato", 0, 108, 119, 12 + 63.0 / 64, "volume-column vibrato's last bend stays on the rows after it"},
};

double expectedFrequency(const char* module, int channel, int tick, double reference) {
    for (const Ft2PitchDifference& d : FT2PitchDifferences)
        if (std::string(d.module) == module && d.channel == channel && tick >= d.firstTick && tick <= d.lastTick)
            return 8363.0 / 32 * std::exp2(d.ft2Semitones / 12);
    return reference;
}

// The module as heard in channel `keep` alone: other channels keep only
// effects that steer the song or the global volume.
xm::Module solo(xm::Module m, int keep) {
    for (xm::Pattern& p : m.patterns)
        for (size_t i = 0; i < p.cells.size(); ++i) {
            if (static_cast<int>(i % m.channels) == keep) continue;
            xm::Cell& c = p.cells[i];
            bool flow = c.effect == xmgen::detail::B || c.effect == xmgen::detail::D || c.effect == xmgen::detail::F ||
                        c.effect == xmgen::detail::G || c.effect == xmgen::detail::H ||
                        (c.effect == 14 && ((c.param >> 4) == 6 || (c.param >> 4) == 14));
            c = flow ? xm::Cell{0, 0, 0, c.effect, c.param} : xm::Cell{};
        }
    return m;
}

std::vector<uint8_t> packed(const xm::Module& m) {
    mxm::PackResult p = mxm::pack(m);
    EXPECT_TRUE(p) << p.error;
    return p.bytes;
}

struct Level {
    double power, balance;  // mean L^2 + R^2 (full scale 1), share of the left side
};

Level levelOf(const Rendering& r, uint64_t from, uint64_t to) {
    double l = 0, rr = 0;
    to = std::min(to, r.frames());
    for (uint64_t f = from; f < to; ++f) {
        double a = r.audio[2 * f] / 32768.0, b = r.audio[2 * f + 1] / 32768.0;
        l += a * a;
        rr += b * b;
    }
    double n = to > from ? static_cast<double>(to - from) : 1;
    return {(l + rr) / n, l + rr > 0 ? l / (l + rr) : 0.5};
}

void fft(std::vector<std::complex<double>>& a) {
    size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        std::complex<double> w = std::polar(1.0, -2 * 3.14159265358979323846 / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> v = 1;
            for (size_t k = 0; k < len / 2; ++k, v *= w) {
                auto x = a[i + k], y = a[i + k + len / 2] * v;
                a[i + k] = x + y;
                a[i + k + len / 2] = x - y;
            }
        }
    }
}

// Strongest frequency (Hz) of the mono mix in [from, to): Hann window,
// zero-padded to 32768 points, peak refined by a parabola through the log
// magnitudes.
double dominantFrequency(const Rendering& r, uint64_t from, uint64_t to) {
    constexpr size_t N = 32768;
    to = std::min(to, r.frames());
    if (to <= from + 16) return 0;
    std::vector<std::complex<double>> a(N);
    size_t len = std::min<size_t>(to - from, N);
    for (size_t i = 0; i < len; ++i) {
        double w = 0.5 - 0.5 * std::cos(2 * 3.14159265358979323846 * i / (len - 1));
        a[i] = w * (r.audio[2 * (from + i)] + r.audio[2 * (from + i) + 1]);
    }
    fft(a);
    size_t lo = 40 * N / Rate, hi = 6000 * N / Rate, best = lo;
    for (size_t k = lo; k < hi; ++k)
        if (std::abs(a[k]) > std::abs(a[best])) best = k;
    double y0 = std::log(std::abs(a[best - 1]) + 1e-9), y1 = std::log(std::abs(a[best]) + 1e-9),
           y2 = std::log(std::abs(a[best + 1]) + 1e-9);
    double d = (y0 - 2 * y1 + y2) != 0 ? 0.5 * (y0 - y2) / (y0 - 2 * y1 + y2) : 0;
    return (static_cast<double>(best) + d) * Rate / N;
}

bool silent(const Rendering& r) {
    return std::all_of(r.audio.begin(), r.audio.end(), [](int16_t v) { return v == 0; });
}

// The module with what `t` exercises taken out: what our player would play
// if it ignored those effects.
xm::Module withoutCovered(const xmgen::TestModule& t) {
    xm::Module m = t.module;
    auto covered = [&](uint16_t key) { return std::find(t.keys.begin(), t.keys.end(), key) != t.keys.end(); };
    if (covered(xmgen::CoverLinear)) m.flags ^= xm::FlagLinear;
    for (xm::Pattern& p : m.patterns)
        for (xm::Cell& c : p.cells) {
            bool fx = c.effect == 14 ? covered(xmgen::CoverExtended + (c.param >> 4))
                                     : (c.effect || c.param) && covered(c.effect);
            if (fx) c.effect = c.param = 0;
            if (c.volume && covered(xmgen::CoverVolume + (c.volume >> 4))) c.volume = 0;
            if (c.note == xm::NoteKeyOff && covered(xmgen::CoverKeyOff)) c.note = 0;
        }
    return m;
}

constexpr size_t MaxProblems = 5;  // per comparison, enough to see the pattern

// The test module as libopenmpt is given it: signed as written by the FT2
// clone, so that libopenmpt plays it as FastTracker 2 does (FT2's
// square-root pan law and its volume ramps; with another tracker's name it
// pans linearly, and a row panned to 0x20 would balance 0.98, not 0.875).
std::vector<uint8_t> referenceXm(xm::Module m) {
    m.tracker = "Fasttracker II clone";
    return xm::writeXm(m);
}

// Positions at the middle of every tick; returns what differs.
std::vector<std::string> comparePositions(const xmgen::TestModule& t, const xm::Module& oursModule) {
    std::vector<std::string> problems;
    Reference ref = renderReference(referenceXm(t.module), Rate);
    if (ref.r.rows.empty()) return {"the reference rendered nothing"};
    Rendering ours = renderOurs(packed(oursModule), Rate, static_cast<double>(ref.r.frames()) / Rate + 1);
    if (ours.rows.empty()) return {"the player refused the packed module"};
    const double oursTick = ourTickFrames(t.module.tempo, Rate), refTick = referenceTickFrames(t.module.tempo, Rate);
    int ticks = static_cast<int>(static_cast<double>(ref.songFrames) / refTick);
    for (int k = 0; k < ticks && problems.size() < MaxProblems; ++k) {
        uint16_t want = expectedAtTick(t.name, k, ref.r.positionAt(static_cast<uint64_t>((k + 0.5) * refTick)));
        uint16_t got = ours.positionAt(static_cast<uint64_t>((k + 0.5) * oursTick));
        if (got != want)
            problems.push_back("tick " + std::to_string(k) + ": ours " + positionText(got) + ", reference " +
                               positionText(want));
    }
    return problems;
}

// One channel at a time: level and balance per row, dominant frequency per
// tick for pitch modules; returns what differs.
std::vector<std::string> compareChannels(const xmgen::TestModule& t, const xm::Module& oursModule) {
    std::vector<std::string> problems;
    std::vector<uint8_t> xmBytes = referenceXm(t.module);
    const double oursTick = ourTickFrames(t.module.tempo, Rate), refTick = referenceTickFrames(t.module.tempo, Rate);
    for (int c = 0; c < t.module.channels; ++c) {
        bool used = false;
        for (const xm::Pattern& p : t.module.patterns)
            for (size_t i = c; i < p.cells.size(); i += t.module.channels) used |= p.cells[i].note != 0;
        if (!used) continue;
        const std::string where = "channel " + std::to_string(c) + " ";
        size_t before = problems.size();
        auto problem = [&](const std::string& what) {
            if (problems.size() - before < MaxProblems) problems.push_back(where + what);
        };
        Reference ref = renderReference(xmBytes, Rate, c);
        Rendering ours = renderOurs(packed(solo(oursModule, c)), Rate, static_cast<double>(ref.r.frames()) / Rate);
        if (ours.rows.empty()) {
            problem("the player refused the packed module");
            continue;
        }
        // A channel the song plays notes on must sound.
        if (silent(ours)) {
            problem("renders silence");
            continue;
        }
        if (ours.rows.size() < ref.r.rows.size()) {
            problem("fewer rows than the reference");
            continue;
        }
        struct Row {
            Level ours, ref;
        };
        std::vector<Row> rows;
        double peak = 0;
        bool parted = false;
        for (size_t i = 0; i + 1 < ref.r.rows.size(); ++i) {
            if (ours.rows[i].position != ref.r.rows[i].position) {
                problem("row " + std::to_string(i) + ": the row sequences part");
                parted = true;
                break;
            }
            auto middle = [](uint64_t a, uint64_t b, uint64_t& from, uint64_t& to) {
                from = a + (b - a) / 10;
                to = b - (b - a) / 10;
            };
            uint64_t f0, f1, g0, g1;
            middle(ref.r.rows[i].frame, ref.r.rows[i + 1].frame, f0, f1);
            middle(ours.rows[i].frame, ours.rows[i + 1].frame, g0, g1);
            rows.push_back({levelOf(ours, g0, g1), levelOf(ref.r, f0, f1)});
            peak = std::max(peak, rows.back().ref.power);
        }
        if (parted) continue;
        const double floor = peak * 1e-4;  // 40 dB below the loudest row: treated as silence
        std::vector<double> gains;
        for (const Row& r : rows)
            if (r.ref.power > floor && r.ours.power > floor)
                gains.push_back(10 * std::log10(r.ours.power / r.ref.power));
        if (gains.empty()) {
            problem("no row where both players sound");
            continue;
        }
        std::nth_element(gains.begin(), gains.begin() + static_cast<long>(gains.size() / 2), gains.end());
        const double gain = gains[gains.size() / 2];
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            const std::string row = "row " + std::to_string(i) + " " + positionText(ref.r.rows[i].position);
            bool refOn = r.ref.power > floor, oursOn = r.ours.power * std::pow(10, -gain / 10) > floor;
            if (!refOn && !oursOn) continue;
            if (!(refOn && oursOn)) {
                problem(row + ": sounds in " + (refOn ? "the reference only" : "ours only"));
                continue;
            }
            double db = 10 * std::log10(r.ours.power / r.ref.power) - gain -
                        expectedLevelDifference(t.name, c, ref.r.rows[i].position);
            if (std::abs(db) > 1.0) problem(row + ": level differs by " + std::to_string(db) + " dB");
            if (std::abs(r.ours.balance - r.ref.balance) > 0.05)
                problem(row + ": balance " + std::to_string(r.ours.balance) + ", reference " +
                        std::to_string(r.ref.balance));
        }
        if (!t.pitch) continue;
        int ticks = static_cast<int>(static_cast<double>(ref.songFrames) / refTick);
        for (int k = 0; k < ticks; ++k) {
            uint64_t f0 = static_cast<uint64_t>((k + 0.1) * refTick), f1 = static_cast<uint64_t>((k + 0.9) * refTick);
            uint64_t g0 = static_cast<uint64_t>((k + 0.1) * oursTick), g1 = static_cast<uint64_t>((k + 0.9) * oursTick);
            if (levelOf(ref.r, f0, f1).power <= floor) continue;
            // A tick in which the note falls silent (the 5 ms ramp of a cut
            // or key-off) leaves no pitch to measure.
            if (levelOf(ref.r, (f0 + f1) / 2, f1).power <= floor) continue;
            double want = expectedFrequency(t.name, c, k, dominantFrequency(ref.r, f0, f1)),
                   got = dominantFrequency(ours, g0, g1);
            if (std::abs(got - want) > 0.01 * want)
                problem("tick " + std::to_string(k) + " " + positionText(ref.r.positionAt(f0)) + ": " +
                        std::to_string(got) + " Hz, reference " + std::to_string(want) + " Hz");
        }
    }
    return problems;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += "\n  " + l;
    return s;
}

class Compare : public ::testing::TestWithParam<size_t> {
protected:
    xmgen::TestModule module() const { return xmgen::testModules()[GetParam()]; }
};

TEST_P(Compare, PositionAtEveryTick) {
    xmgen::TestModule t = module();
    std::vector<std::string> problems = comparePositions(t, t.module);
    EXPECT_TRUE(problems.empty()) << t.name << ":" << joined(problems);
}

TEST_P(Compare, EachChannelLevelBalanceAndPitch) {
    xmgen::TestModule t = module();
    std::vector<std::string> problems = compareChannels(t, t.module);
    EXPECT_TRUE(problems.empty()) << t.name << ":" << joined(problems);
}

// The comparisons see what each module covers: with those effects taken out
// of what our player plays (as if it ignored them), something differs.
TEST_P(Compare, FailsWithoutTheCoveredEffects) {
    xmgen::TestModule t = module();
    xm::Module stripped = withoutCovered(t);
    ASSERT_NE(stripped, t.module) << t.name << ": nothing to take out";
    std::vector<std::string> problems = comparePositions(t, stripped);
    std::vector<std::string> channel = compareChannels(t, stripped);
    problems.insert(problems.end(), channel.begin(), channel.end());
    EXPECT_FALSE(problems.empty()) << t.name << ": no comparison noticed " << t.covers << " missing";
}

INSTANTIATE_TEST_SUITE_P(TestModules, Compare, ::testing::Range<size_t>(0, xmgen::testModules().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(xmgen::testModules()[info.param].name);
                         });

// Instruments whose volume envelope is on with a single point, as FT2 drum
// kits often are: FT2 cuts a note at key-off only when the envelope is off,
// so these notes play on after every key-off (channel 0, fadeout 0) or fade
// out from it (channel 1). The packer must keep such an envelope switched on.
xmgen::TestModule onePointEnvelopes() {
    using namespace xmgen::detail;
    Song s(2);
    s.pattern(32);
    s.at(0, 0, "C-4", 1).at(4, 0, "==").at(8, 0, "G-4", 1).at(10, 0, "==").at(16, 0, "C-5", 1, 0, K, 3);
    s.at(24, 0, "E-4", 1).at(28, 0, "==");
    s.at(0, 1, "E-4", 2).at(6, 1, "==").at(16, 1, "G-4", 2).at(20, 1, "==");
    for (uint16_t fadeout : {0, 256}) {
        xm::Instrument ins = instrument(sine(false, xm::LoopForward));
        ins.volume.points = {{0, 64}};
        ins.volume.flags = xm::EnvelopeOn;
        ins.fadeout = fadeout;
        s.m.instruments.push_back(ins);
    }
    s.m.name = "onepoint";
    return {"onepoint", "key-off with one-point volume envelopes", false, {xmgen::CoverKeyOff}, s.m};
}

// The same instruments with their envelopes switched off: how the packer
// used to store them, and what the comparison must notice.
xm::Module envelopesOff(xm::Module m) {
    for (xm::Instrument& ins : m.instruments) ins.volume = xm::Envelope{};
    return m;
}

TEST(CompareEnvelopes, OnePointEnvelopePlaysOnAfterKeyOff) {
    xmgen::TestModule t = onePointEnvelopes();
    std::vector<std::string> problems = compareChannels(t, t.module);
    EXPECT_TRUE(problems.empty()) << t.name << ":" << joined(problems);
    std::vector<std::string> off = compareChannels(t, envelopesOff(t.module));
    EXPECT_FALSE(off.empty()) << "the comparison does not notice a key-off that cuts the note";
}

// The XM files of heroes-sound-tracks, fetched once by the set-up (`make
// test` runs `make test-modules`), never here.
std::vector<std::string> heroesModules() {
    const std::string dir = std::string(DEMO_BINARY_DIR) + "/heroes-sound-tracks";
    EXPECT_TRUE(std::filesystem::is_directory(dir))
        << dir << " is missing: `make test-modules` (or tests/xmgen/fetch_heroes.sh " << dir << ") fetches it";
    std::vector<std::string> files;
    if (!std::filesystem::is_directory(dir)) return files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Headroom: real modules and every generated one, played to the end, keep
// at most 0.1% of their samples above the limiter's knee (3/4 of full scale)
// and none at full scale.
TEST(Headroom, RealAndGeneratedModulesStayUnderTheKnee) {
    struct Song {
        std::string name;
        std::vector<uint8_t> xm;
    };
    std::vector<Song> songs;
    for (const xmgen::TestModule& t : xmgen::testModules()) songs.push_back({t.name, xm::writeXm(t.module)});
    for (const std::string& path : heroesModules()) {
        songs.push_back({path, {}});
        ASSERT_TRUE(tools::readFile(path, songs.back().xm));
    }
    for (const Song& song : songs) {
        xm::ReadResult r = xm::readXm(song.xm);
        ASSERT_TRUE(r) << song.name << ": " << r.error;
        double seconds = openmpt::module(song.xm.data(), song.xm.size()).get_duration_seconds();
        Rendering ours = renderOurs(packed(*r.module), Rate, seconds);
        ASSERT_FALSE(ours.audio.empty()) << song.name;
        size_t knee = 0, full = 0;
        for (int16_t v : ours.audio) {
            knee += v > 24576 || v < -24576;
            full += v >= 32767 || v <= -32767;
        }
        EXPECT_LE(static_cast<double>(knee), 0.001 * static_cast<double>(ours.audio.size())) << song.name;
        EXPECT_EQ(full, 0u) << song.name;
    }
}

// The tools' block path against the plain one: the song mixed one output
// frame per playerMix call (the plain reference) and in blocks of several
// sizes gives the same samples, and the player's row hook the same row
// starts, on every generated module and three real ones.
std::vector<RowStart> hookRows;
void hookRow(uint8_t order, uint8_t row, uint64_t frame) {
    hookRows.push_back({static_cast<uint16_t>(order << 8 | row), frame});
}

Rendering renderInBlocks(std::vector<uint8_t> module, uint64_t frames, uint32_t block) {
    Rendering out;
    headless::Settings s;
    s.audioRate = Rate;
    headless::configure(s);
    PlayerWorkBlock = workBlock;
    hookRows.clear();
    playerSetRowHook(hookRow);
    if (playerLoad(workBlock, 65536, module.data(), static_cast<uint32_t>(module.size()), 0x240)) {
        playerStart(0);
        out.audio.resize(2 * frames);
        for (uint64_t f = 0; f < frames; f += block)
            playerMix(out.audio.data() + 2 * f, static_cast<uint32_t>(std::min<uint64_t>(block, frames - f)));
        playerStop();
    }
    playerSetRowHook(nullptr);
    out.rows = hookRows;
    return out;
}

TEST(BlockMix, BlocksGiveTheSamplesAndRowStartsOfOneFrameSteps) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> songs;
    for (const xmgen::TestModule& t : xmgen::testModules()) songs.push_back({t.name, packed(t.module)});
    for (const std::string& path : heroesModules()) {
        std::string name = std::filesystem::path(path).filename().string();
        if (name != "intro.xm" && name != "menu.xm" && name != "heroes03.xm") continue;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(tools::readFile(path, bytes));
        xm::ReadResult r = xm::readXm(bytes);
        ASSERT_TRUE(r) << r.error;
        songs.push_back({name, packed(*r.module)});
    }
    constexpr uint64_t Frames = 20 * Rate;
    for (const auto& [name, module] : songs) {
        Rendering plain = renderInBlocks(module, Frames, 1);
        ASSERT_GT(plain.rows.size(), 1u) << name;
        for (uint32_t block : {8192u, 777u}) {
            Rendering blocks = renderInBlocks(module, Frames, block);
            EXPECT_TRUE(blocks.audio == plain.audio) << name << " in blocks of " << block;
            ASSERT_EQ(blocks.rows.size(), plain.rows.size()) << name << " in blocks of " << block;
            for (size_t i = 0; i < plain.rows.size(); ++i) {
                EXPECT_EQ(blocks.rows[i].position, plain.rows[i].position) << name << " row " << i;
                EXPECT_EQ(blocks.rows[i].frame, plain.rows[i].frame) << name << " row " << i;
            }
        }
    }
}

// The interpolation modes: each its own sound, each the same in blocks as in
// one-frame steps (the tools' block path with --interpolation).
TEST(BlockMix, EveryInterpolationMixesTheSameInBlocks) {
    std::vector<uint8_t> module = packed(xmgen::testModules()[0].module);
    constexpr uint64_t Frames = 5 * Rate;
    std::vector<std::vector<int16_t>> sounds;
    for (PlayerInterpolation mode :
         {PlayerInterpolation::None, PlayerInterpolation::Linear, PlayerInterpolation::Cubic}) {
        playerSetInterpolation(mode);
        Rendering plain = renderInBlocks(module, Frames, 1), blocks = renderInBlocks(module, Frames, 4096);
        EXPECT_TRUE(plain.audio == blocks.audio) << static_cast<int>(mode);
        for (const std::vector<int16_t>& other : sounds) EXPECT_FALSE(other == plain.audio) << static_cast<int>(mode);
        sounds.push_back(plain.audio);
    }
    playerSetInterpolation(PlayerInterpolation::Cubic);
}

// Real modules: row sequence and row start times.
TEST(CompareReal, HeroesSoundTracksPackedKeepTheRowTimes) {
    std::vector<std::string> files = heroesModules();
    ASSERT_FALSE(files.empty()) << "no heroes-sound-tracks module";
    constexpr uint32_t RealRate = 48000;  // low rates make the reference round its ticks coarsely
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(tools::readFile(path, bytes));
        xm::ReadResult xmr = xm::readXm(bytes);
        ASSERT_TRUE(xmr) << xmr.error;
        mxm::PackResult p = mxm::pack(*xmr.module);
        ASSERT_TRUE(p) << p.error;
        Reference ref = renderReference(bytes, RealRate);
        Rendering ours = renderOurs(p.bytes, RealRate, static_cast<double>(ref.r.frames()) / RealRate * 1.01 + 1);
        ASSERT_GE(ours.rows.size(), ref.r.rows.size()) << "our song ended early";
        // Row starts in whole ticks since the start, each player on its own
        // tick length at the tempo of that row.
        double ourTicks = 0, refTicks = 0;
        int wrong = 0;
        for (size_t i = 0; i < ref.r.rows.size() && wrong < 5; ++i) {
            const RowStart& a = ours.rows[i];
            const RowStart& b = ref.r.rows[i];
            if (a.position != b.position || std::abs(ourTicks - refTicks) > 1) {
                ++wrong;
                ADD_FAILURE() << "row " << i << ": ours " << positionText(a.position) << " at tick " << ourTicks
                              << ", reference " << positionText(b.position) << " at tick " << refTicks;
            }
            if (i + 1 == ref.r.rows.size()) break;
            int tempo = ref.tempos[i];
            ourTicks +=
                std::round(static_cast<double>(ours.rows[i + 1].frame - a.frame) / ourTickFrames(tempo, RealRate));
            refTicks += std::round(static_cast<double>(ref.r.rows[i + 1].frame - b.frame) /
                                   referenceTickFrames(tempo, RealRate));
        }
    }
}

#else
TEST(Compare, NeedsLibopenmpt) { FAIL() << "libopenmpt not found by pkg-config (`make deps` installs libopenmpt-dev)"; }
#endif

}  // namespace
}  // namespace demo
