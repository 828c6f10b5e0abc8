// The soundtrack as built into the program: its shape (what the Timeline
// counts on), the rows where the scenes cut, whether bass, harmony and melody
// keep sounding in every order, and, rendered through our player, its peak,
// its loudness order by order and the onsets on the cut rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "assets/embedded.h"
#include "base/memory.h"
#include "hosts/headless/headless.h"
#include "player/pack.h"
#include "player/player.h"
#include "player/xm.h"

namespace demo {
namespace {

constexpr int Orders = 23, Channels = 10;
constexpr uint32_t Rate = 48000;
// One tick at tempo 158: 2983615 / 158 PIT clocks, in output frames.
constexpr double TickFrames = (2983615 / 158) * double(Rate) / 1193182.0;

// Channel roles of the arrangement.
const std::set<int> Drums = {0, 1, 9};  // kick, snare, cymbals and toms
const std::set<int> Bass = {3};
const std::set<int> Harmony = {4, 5, 6, 8};  // pad chord, plucked arpeggio and stabs
const std::set<int> Melody = {7};

// The rows where a scene cuts, strobes or flashes, by order.
const std::map<int, std::set<int>>& accentRows() {
    static const std::set<int> CutInA = {4, 12, 20, 28, 30, 36, 44, 52, 56, 57, 59, 60, 62};
    static const std::set<int> Morph = {6, 14, 22, 30, 38, 46, 56, 57, 59, 60, 62};
    static const std::map<int, std::set<int>> table = {
        {2, CutInA},                           // cut-ins, then the strobe
        {3, CutInA},                           //
        {6, {2, 6, 10, 14, 18, 22, 26, 30}},   // every fourth row from 2
        {7, {4, 12, 20, 28, 36, 44, 52, 60}},  // every eighth row from 4
        {8, {33}},                             // the second message line
        {9, {33}},                             //
        {10, Morph},                           // morph targets, then the strobe
        {12, Morph},                           //
        {17, {57, 58, 60, 62, 63}},            // picture cut-ins
        {20, {56, 57, 60, 61}},                // picture flashes
        {21, {32, 40, 48, 56}},                // the credits' names
    };
    return table;
}

const xm::Module& song() {
    static const xm::Module module = [] {
        mxm::UnpackResult r = mxm::unpack(EmbeddedModule, EmbeddedModuleSize);
        EXPECT_TRUE(r) << r.error;
        return r ? *r.module : xm::Module{};
    }();
    return module;
}

// When every row of the song starts and how long it lasts, in ticks, from
// the speed (Fxx) and pattern delay (EEx) effects.
struct RowTime {
    int order, row;
    int64_t tick;
    int ticks;
};

std::vector<RowTime> timeline(const xm::Module& m) {
    std::vector<RowTime> rows;
    int speed = m.speed;
    int64_t tick = 0;
    for (int o = 0; o < static_cast<int>(m.orders.size()); ++o) {
        const xm::Pattern& p = m.patterns.at(m.orders[o]);
        for (int r = 0; r < p.rows; ++r) {
            int delay = 0;
            for (int c = 0; c < m.channels; ++c) {
                const xm::Cell& cell = m.cell(m.orders[o], r, c);
                if (cell.effect == 15 && cell.param > 0 && cell.param < 32) speed = cell.param;
                if (cell.effect == 14 && cell.param >> 4 == 14 && delay == 0) delay = cell.param & 15;
            }
            rows.push_back({o, r, tick, speed * (1 + delay)});
            tick += rows.back().ticks;
        }
    }
    return rows;
}

int64_t orderTicks(const std::vector<RowTime>& rows, int order) {
    int64_t n = 0;
    for (const RowTime& r : rows)
        if (r.order == order) n += r.ticks;
    return n;
}

TEST(Song, HasTheShapeTheTimelineCountsOn) {
    const xm::Module& m = song();
    ASSERT_EQ(m.orders.size(), size_t{Orders});
    EXPECT_EQ(m.restart, 0);
    EXPECT_EQ(m.channels, Channels);
    EXPECT_EQ(m.speed, 12);
    EXPECT_EQ(m.tempo, 158);
    EXPECT_EQ(m.flags & xm::FlagLinear, xm::FlagLinear);
    EXPECT_LE(m.instruments.size(), 12u);
    EXPECT_LE(m.patterns.size(), 20u);

    std::vector<RowTime> rows = timeline(m);
    for (int o = 0; o < Orders; ++o) {
        const xm::Pattern& p = m.patterns.at(m.orders[o]);
        int wantRows = (o == 0 || o == 1 || o == 6) ? 32 : o == 22 ? 17 : 64;
        EXPECT_EQ(p.rows, wantRows) << "order " << o;
        auto first = std::find_if(rows.begin(), rows.end(), [&](const RowTime& r) { return r.order == o; });
        ASSERT_NE(first, rows.end());
        if (o != 22) {
            EXPECT_EQ(first->ticks, wantRows == 32 ? 12 : 6) << "speed of order " << o;
        }
        // Every order lasts 384 ticks, about 6.1 s; the last one by pattern delays.
        EXPECT_EQ(orderTicks(rows, o), 384) << "order " << o;
    }
    // No tempo changes anywhere: the Timeline's pace is the tempo's.
    for (const xm::Pattern& p : m.patterns)
        for (const xm::Cell& c : p.cells) EXPECT_FALSE(c.effect == 15 && c.param >= 32);
}

TEST(Song, EmbeddedModuleIsTheCompiledXmPacked) {
    std::ifstream in(DEMO_BINARY_DIR "/generated/song.xm", std::ios::binary);
    ASSERT_TRUE(in) << "songc's XM output is missing";
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    xm::ReadResult xm = xm::readXm(bytes);
    ASSERT_TRUE(xm) << xm.error;
    mxm::PackResult packed = mxm::pack(*xm.module);
    ASSERT_TRUE(packed) << packed.error;
    EXPECT_TRUE(packed.warnings.empty());
    ASSERT_EQ(packed.bytes.size(), EmbeddedModuleSize);
    EXPECT_TRUE(std::equal(packed.bytes.begin(), packed.bytes.end(), EmbeddedModule));
}

TEST(Song, EveryCutRowHasADrumHit) {
    const xm::Module& m = song();
    for (const auto& [order, rowSet] : accentRows())
        for (int row : rowSet) {
            bool hit = false;
            for (int c : Drums) {
                const xm::Cell& cell = m.cell(m.orders[order], row, c);
                hit |= cell.note >= 1 && cell.note <= 96;
            }
            EXPECT_TRUE(hit) << "order " << order << " row " << row;
        }
}

// Fraction of each order's ticks during which some channel of `role` holds a
// note: from a note until key-off, note cut, volume 0 or the end of a
// non-sustained envelope.
std::vector<double> soundingShare(const xm::Module& m, const std::set<int>& role) {
    std::vector<RowTime> rows = timeline(m);
    struct Voice {
        bool on = false;
        int64_t until = -1;  // tick the note dies at, -1 while it is held
        int instrument = 0;
    };
    std::vector<Voice> voices(m.channels);
    std::vector<double> sounding(m.orders.size(), 0), total(m.orders.size(), 0);
    for (const RowTime& rt : rows) {
        const int pattern = m.orders[rt.order];
        std::vector<int64_t> cutAt(m.channels, -1);
        for (int c : role) {
            const xm::Cell& cell = m.cell(pattern, rt.row, c);
            Voice& v = voices[c];
            if (cell.instrument) v.instrument = cell.instrument;
            if (cell.note >= 1 && cell.note <= 96 && v.instrument >= 1 &&
                v.instrument <= static_cast<int>(m.instruments.size())) {
                const xm::Envelope& env = m.instruments[v.instrument - 1].volume;
                bool held = !(env.flags & xm::EnvelopeOn) || (env.flags & xm::EnvelopeSustain);
                v.on = true;
                v.until = held ? -1 : rt.tick + env.points.back().x;
            }
            if (cell.note == xm::NoteKeyOff || cell.volume == 0x10) v.on = false;
            if (cell.effect == 14 && cell.param >> 4 == 12) cutAt[c] = rt.tick + (cell.param & 15);
        }
        for (int64_t t = rt.tick; t < rt.tick + rt.ticks; ++t) {
            bool any = false;
            for (int c : role) {
                Voice& v = voices[c];
                if (cutAt[c] >= 0 && t >= cutAt[c]) v.on = false;
                if (v.on && v.until >= 0 && t >= v.until) v.on = false;
                any |= v.on;
            }
            sounding[rt.order] += any;
            total[rt.order] += 1;
        }
    }
    for (size_t o = 0; o < sounding.size(); ++o) sounding[o] /= total[o];
    return sounding;
}

TEST(Song, BassHarmonyAndMelodyKeepSoundingInEveryOrder) {
    const xm::Module& m = song();
    const std::pair<const char*, const std::set<int>*> roles[] = {
        {"bass", &Bass}, {"harmony", &Harmony}, {"melody", &Melody}};
    for (auto [name, role] : roles) {
        std::vector<double> share = soundingShare(m, *role);
        // The closing releases its last chord while the picture fades out.
        for (int o = 0; o < Orders; ++o) EXPECT_GE(share[o], o == 22 ? 0.5 : 0.75) << name << " in order " << o;
    }
}

// ---- rendered through our player ----

// The song with every note outside `keep` removed (effects stay, so the
// timing and the global volume are unchanged), packed.
std::vector<uint8_t> only(const std::set<int>& keep) {
    xm::Module m = song();
    for (xm::Pattern& p : m.patterns)
        for (size_t i = 0; i < p.cells.size(); ++i)
            if (!keep.count(static_cast<int>(i % m.channels))) {
                xm::Cell& c = p.cells[i];
                c.note = c.instrument = c.volume = 0;
            }
    mxm::PackResult packed = mxm::pack(m);
    EXPECT_TRUE(packed) << packed.error;
    return packed.bytes;
}

std::vector<int16_t> render(std::vector<uint8_t> module) {
    alignas(64) static uint8_t workBlock[16384];
    headless::Settings settings;
    settings.audioRate = Rate;
    headless::configure(settings);
    PlayerWorkBlock = workBlock;
    EXPECT_EQ(playerLoad(workBlock, 65536, module.data(), static_cast<uint32_t>(module.size()), 0x240), 1);
    playerStart(0);
    std::vector<RowTime> rows = timeline(song());
    size_t frames = static_cast<size_t>((rows.back().tick + rows.back().ticks) * TickFrames);
    std::vector<int16_t> out(2 * frames);
    for (size_t at = 0; at < frames; at += 4096) {
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(4096, frames - at));
        playerMix(out.data() + 2 * at, n);
    }
    playerStop();
    return out;
}

const std::vector<int16_t>& fullMix() {
    static const std::vector<int16_t> audio = render(only({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    return audio;
}

bool silent(const std::vector<int16_t>& audio) {
    return std::all_of(audio.begin(), audio.end(), [](int16_t s) { return s == 0; });
}

// Mean square of frames [from, to), full scale 1.
double power(const std::vector<int16_t>& audio, size_t from, size_t to) {
    double sum = 0;
    to = std::min(to, audio.size() / 2);
    for (size_t i = from; i < to; ++i) {
        double l = audio[2 * i] / 32768.0, r = audio[2 * i + 1] / 32768.0;
        sum += (l * l + r * r) / 2;
    }
    return to > from ? sum / static_cast<double>(to - from) + 1e-12 : 1e-12;
}

double dB(double p) { return 10 * std::log10(p); }

std::vector<double> orderLevels(const std::vector<int16_t>& audio) {
    std::vector<RowTime> rows = timeline(song());
    std::vector<double> levels;
    for (int o = 0; o < Orders; ++o) {
        auto first = std::find_if(rows.begin(), rows.end(), [&](const RowTime& r) { return r.order == o; });
        size_t from = static_cast<size_t>(first->tick * TickFrames);
        size_t to = static_cast<size_t>((first->tick + orderTicks(rows, o)) * TickFrames);
        levels.push_back(dB(power(audio, from, to)));
    }
    return levels;
}

TEST(SongRendered, PeaksBelowMinusOneDbAndSteadyLoudness) {
    const std::vector<int16_t>& audio = fullMix();
    ASSERT_FALSE(silent(audio)) << "the player mixes silence";
    int peak = 0;
    size_t clipped = 0;
    for (int16_t s : audio) {
        peak = std::max(peak, std::abs(static_cast<int>(s)));
        clipped += s == 32767 || s <= -32767;
    }
    EXPECT_LE(20 * std::log10(peak / 32768.0), -1.0);
    EXPECT_EQ(clipped, 0u);

    // The intro, the particle break and the closing may be quieter; every
    // other order stays within 3 dB of the song's median loudness.
    std::vector<double> levels = orderLevels(audio);
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    double median = sorted[Orders / 2];
    const std::set<int> quiet = {0, 14, 22};
    for (int o = 0; o < Orders; ++o) {
        EXPECT_LE(levels[o], median + 3) << "order " << o;
        EXPECT_GE(levels[o], median - (quiet.count(o) ? 10 : 3)) << "order " << o;
    }
}

TEST(SongRendered, EveryRoleIsHeardInEveryOrder) {
    ASSERT_FALSE(silent(fullMix())) << "the player mixes silence";
    const std::pair<const char*, const std::set<int>*> roles[] = {
        {"bass", &Bass}, {"harmony", &Harmony}, {"melody", &Melody}};
    for (auto [name, role] : roles) {
        std::vector<double> levels = orderLevels(render(only(*role)));
        for (int o = 0; o < Orders; ++o) EXPECT_GE(levels[o], -45.0) << name << " in order " << o;
    }
}

// The onset of a row: the power of its first 20 ms over that of the 20 ms
// before it, in dB. Cut rows must rise clearly, and more than a typical row.
TEST(SongRendered, CutRowsLand) {
    const std::vector<int16_t>& audio = fullMix();
    ASSERT_FALSE(silent(audio)) << "the player mixes silence";
    const size_t window = Rate / 50;
    std::vector<RowTime> rows = timeline(song());
    for (const auto& [order, rowSet] : accentRows()) {
        std::vector<double> others;
        std::map<int, double> onsets;
        for (const RowTime& r : rows) {
            if (r.order != order) continue;
            size_t at = static_cast<size_t>(r.tick * TickFrames);
            double onset = dB(power(audio, at, at + window) / power(audio, at - window, at));
            if (rowSet.count(r.row)) onsets[r.row] = onset;
            else others.push_back(onset);
        }
        std::sort(others.begin(), others.end());
        double typical = others[others.size() / 2];
        for (auto [row, onset] : onsets) {
            EXPECT_GE(onset, 3.0) << "order " << order << " row " << row;
            EXPECT_GE(onset, typical + 3.0) << "order " << order << " row " << row;
        }
    }
}

}  // namespace
}  // namespace demo
