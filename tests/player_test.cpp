// The module player, tick by tick: small modules built here, one tick per
// step, tables of the expected channel state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "base/codepath.h"
#include "hosts/headless/headless.h"
#include "platform/platform.h"
#include "player/pack.h"
#include "player/player.h"
#include "player/player_internal.h"
#include "player/xm.h"

namespace demo {
namespace {

// ---- small modules, described here and packed as the tools pack XMs ----

struct Ev {
    uint8_t ch, note = 0, ins = 0, vol = 0, fx = 0, param = 0;  // fx/param as XM writes them (E-x-y as 14, 0xXY)
};
struct Sample {
    std::vector<int16_t> data;  // 8-bit samples keep the high byte
    bool is16 = false;
    int loopStart = -1;  // in values; -1 no loop
    bool pingPong = false;
    uint8_t volume = 64, panning = 128;
    int16_t pitch = 0;  // relative note * 256 + finetune * 2
};
struct Env {
    std::vector<std::pair<uint16_t, uint16_t>> points;  // (tick, value); empty: none
    uint8_t sustain = 255, loopStart = 255, loopEnd = 255;
};
struct Ins {
    uint8_t map[96] = {};
    uint16_t fadeout = 0;
    uint8_t vibType = 0, vibSweep = 0, vibDepth = 0, vibRate = 0;
    Env volume, panning;
    std::vector<Sample> samples;
};
struct Mxm {
    uint8_t speed = 6, tempo = 125, flags = 1;
    uint32_t channels = 4, restart = 0;
    uint8_t pan[32];
    std::vector<uint8_t> orders{0};
    std::vector<std::vector<std::vector<Ev>>> patterns;  // pattern, row, events
    std::vector<Ins> instruments;
    Mxm() { std::fill(pan, pan + 32, 128); }

    // The module as an XM, packed by the converter the tools use; then the
    // header's flags and channel panning, which an XM cannot say, as given.
    // Samples go in as given (no delta coding unless the flags ask for it:
    // then the values given are the deltas).
    std::vector<uint8_t> build() const {
        xm::Module x;
        x.channels = static_cast<uint16_t>(channels);
        x.restart = static_cast<uint16_t>(restart);
        x.flags = flags & mxm::FlagLinear ? xm::FlagLinear : 0;
        x.speed = speed, x.tempo = tempo;
        x.orders = orders;
        for (const auto& rowsOf : patterns) {
            x.patterns.push_back(xm::emptyPattern(static_cast<uint16_t>(rowsOf.size()), x.channels));
            for (size_t r = 0; r < rowsOf.size(); ++r)
                for (const Ev& e : rowsOf[r])
                    x.cell(x.patterns.size() - 1, r, e.ch) = {e.note, e.ins, e.vol, e.fx, e.param};
        }
        auto envelope = [](const Env& e) {
            xm::Envelope out;
            if (e.points.empty()) return out;
            for (auto [tick, value] : e.points) out.points.push_back({tick, value});
            out.flags = xm::EnvelopeOn;
            if (e.sustain != 255) out.flags |= xm::EnvelopeSustain, out.sustain = e.sustain;
            if (e.loopStart != 255) out.flags |= xm::EnvelopeLoop, out.loopStart = e.loopStart, out.loopEnd = e.loopEnd;
            return out;
        };
        for (const Ins& ins : instruments) {
            xm::Instrument xi;
            std::copy(ins.map, ins.map + 96, xi.noteMap.begin());
            xi.fadeout = ins.fadeout;
            xi.vibratoType = ins.vibType, xi.vibratoSweep = ins.vibSweep;
            xi.vibratoDepth = ins.vibDepth, xi.vibratoRate = ins.vibRate;
            xi.volume = envelope(ins.volume);
            xi.panning = envelope(ins.panning);
            for (const Sample& s : ins.samples) {
                xm::Sample xs;
                xs.is16Bit = s.is16;
                for (int16_t v : s.data) xs.data.push_back(s.is16 ? v : static_cast<int16_t>(v >> 8));
                if (s.loopStart >= 0) {
                    xs.loopType = s.pingPong ? xm::LoopPingPong : xm::LoopForward;
                    xs.loopStart = static_cast<uint32_t>(s.loopStart);
                    xs.loopLength = static_cast<uint32_t>(s.data.size()) - xs.loopStart;
                }
                xs.volume = s.volume, xs.panning = s.panning;
                xs.relativeNote = static_cast<int8_t>(s.pitch / 256);
                xs.finetune = static_cast<int8_t>((s.pitch - 256 * (s.pitch / 256)) / 2);
                xi.samples.push_back(xs);
            }
            x.instruments.push_back(xi);
        }
        mxm::PackOptions raw;
        raw.deltaCode = false;
        mxm::PackResult packed = mxm::pack(x, raw);
        EXPECT_TRUE(packed) << packed.error;
        for (const std::string& w : packed.warnings) ADD_FAILURE() << "packing changed the module: " << w;
        std::vector<uint8_t> b = packed.bytes;
        if (b.empty()) return b;
        mxm::Header h = mxm::header(b.data());
        h.flags = flags;
        mxm::writeHeader(b.data(), h);
        std::copy(pan, pan + 32, b.begin() + mxm::ChannelPanning);
        return b;
    }
};

// A looping saw of `n` values, on every note.
Ins sawInstrument(uint8_t volume = 64, int n = 256) {
    Ins ins;
    Sample s;
    for (int i = 0; i < n; ++i) s.data.push_back(static_cast<int16_t>((i * 65536 / n) - 32768));
    s.loopStart = 0;
    s.volume = volume;
    ins.samples.push_back(s);
    return ins;
}

std::vector<std::vector<Ev>> rows(int n) { return std::vector<std::vector<Ev>>(static_cast<size_t>(n)); }

constexpr uint8_t C4 = 49, D4 = 51;

// Loads, starts (which runs tick 0) and steps a module tick by tick.
class PlayerTest : public ::testing::Test {
public:
    alignas(16) uint8_t work[16384];
    std::vector<uint8_t> bytes;
    void SetUp() override {
        headless::configure({});
        selectCodePath(bestCodePath());
    }
    void TearDown() override {
        playerStop();
        playerSetRowHook(nullptr);
    }
    void start(Mxm& m, uint16_t port = 0x240) {
        bytes = m.build();
        ASSERT_EQ(playerLoad(work, 65536, bytes.data(), static_cast<uint32_t>(bytes.size()), port), 1);
        playerStart(0);
    }
    player::State& s() { return player::state(); }
    player::Channel& ch(int c = 0) { return s().channels[c]; }
    void tick() { player::processTick(s()); }
};

// ---- the effects and envelopes, tick by tick ----

// A value the per-tick table reads back after each tick.
using Reader = int32_t (*)(const player::State& s);
template <auto Field, int C = 0>
int32_t channel(const player::State& s) {
    return s.channels[C].*Field;
}
template <auto Field>
int32_t song(const player::State& s) {
    return s.*Field;
}
template <int C = 0>
int32_t voiceActive(const player::State& s) {
    return s.voices[C].active;
}

struct Probe {
    const char* what;
    Reader read;
    std::vector<int32_t> expected;  // one per tick from the first read; a short list stops early
};

// One module, started (which runs tick 0), `skip` ticks run, then every
// probe read after each further tick.
struct PerTickCase {
    const char* name;
    Mxm (*module)();
    int skip;
    std::vector<Probe> probes;
};

using player::Channel;
using player::State;

const PerTickCase PerTickCases[] = {
    {"tone portamento slides to the note and remembers its speed",
     [] {
         Mxm m;
         m.instruments.push_back(sawInstrument());
         m.patterns.push_back(rows(3));
         m.patterns[0][0] = {{0, C4, 1}};
         m.patterns[0][1] = {{0, D4, 0, 0, 3, 0x08}};  // 3-08: 32 tracker units = 128/256 semitone per tick
         m.patterns[0][2] = {{0, C4, 0, 0, 3, 0x00}};  // 3-00: same speed, back up to C-4
         return m;
     },
     0,
     // Pitch value (1/256 semitone below C-4): D-4 is -512.
     {{"period", channel<&Channel::realPeriod>,
       {0, 0, 0, 0, 0, 0,                   // row 0: C-4
        0, -128, -256, -384, -512, -512,    // row 1: slide, then hold at D-4
        -512, -384, -256, -128, 0, 0}}}},   // row 2: the remembered speed
    {"vibrato, tremolo and arpeggio",
     [] {
         Mxm m;
         m.channels = 3;
         m.instruments.push_back(sawInstrument(32));
         m.patterns.push_back(rows(2));
         m.patterns[0][0] = {{0, C4, 1, 0, 4, 0x48},   // vibrato speed 4, depth 8
                             {1, C4, 1, 0, 7, 0x48},   // tremolo speed 4, depth 8 on volume 32
                             {2, C4, 1, 0, 0, 0x47}};  // arpeggio +4, +7
         return m;
     },
     0,
     // Vibrato: half-sine table at positions 0, 16, 32, 48, 64 (steps of 4*4):
     // 0, 97, 180, 235, 255 times depth 8 / 32, four pitch units each; the next
     // row has no effect and puts the period back.
     {{"vibrato period", channel<&Channel::outPeriod, 0>, {0, 0, 96, 180, 232, 252, 0}},
      // Tremolo: the same table times depth 8 / 64, added to 32.
      {"tremolo volume", channel<&Channel::outVolume, 1>, {32, 32, 44, 54, 61, 63}},
      // Arpeggio: the note follows the down-counting tick counter (5, 4, 3, 2,
      // 1 at speed 6): counter % 3 = 2 plays +7, 1 plays +4, 0 the base note;
      // put back on the next row.
      {"arpeggio period", channel<&Channel::outPeriod, 2>, {0, -7 * 256, -4 * 256, 0, -7 * 256, -4 * 256, 0}}}},
    {"Amiga table and portamento",
     [] {
         Mxm m;
         m.flags = 0;  // Amiga periods
         m.instruments.push_back(sawInstrument());
         m.patterns.push_back(rows(1));
         m.patterns[0][0] = {{0, C4, 1, 0, 1, 0x02}};  // 1-02: period down by 8 per tick
         return m;
     },
     0,
     {{"period", channel<&Channel::realPeriod>, {1712, 1704, 1696, 1688, 1680, 1672}}}},
    {"glissando steps a tone portamento in semitones",
     [] {
         Mxm m;
         m.instruments.push_back(sawInstrument());
         m.patterns.push_back(rows(2));
         m.patterns[0][0] = {{0, C4, 1, 0, 14, 0x31}};      // E31: glissando on
         m.patterns[0][1] = {{0, D4, 0, 0, 3, 0x18}};       // 3-18: 96/256 semitone per tick
         return m;
     },
     6,
     // The slide runs smoothly; what is heard snaps to the nearest semitone.
     {{"period", channel<&Channel::realPeriod>, {0, -384, -512, -512}},
      {"heard period", channel<&Channel::outPeriod>, {0, -256, -512, -512}}}},
    {"set finetune applies to the row's note",
     [] {
         Mxm m;
         m.instruments.push_back(sawInstrument());
         m.patterns.push_back(rows(2));
         m.patterns[0][0] = {{0, C4, 1, 0, 14, 0x5C}};  // E5C: finetune 12 * 16 - 128 = +64
         m.patterns[0][1] = {{0, C4, 1}};               // a note without it: the sample's own again
         return m;
     },
     0,
     {{"period", channel<&Channel::realPeriod>, {-128, -128, -128, -128, -128, -128, 0}},
      {"finetune", channel<&Channel::finetune>, {128, 128, 128, 128, 128, 128, 0}}}},
    {"volume slides in both columns",
     [] {
         Mxm m;
         m.instruments.push_back(sawInstrument(32));
         m.patterns.push_back(rows(3));
         m.patterns[0][0] = {{0, C4, 1, 0x62, 10, 0x02}};  // column: down 2 per tick; A-02: down 2
         m.patterns[0][1] = {{0, 0, 0, 0x93, 10, 0x30}};   // column: fine up 3 on tick 0; A-30: up 3
         m.patterns[0][2] = {{0, 0, 0, 0, 10, 0x00}};      // the remembered up 3
         return m;
     },
     0,
     {{"volume", channel<&Channel::realVolume>,
       {32, 28, 24, 20, 16, 12,     // both slides, ticks 1-5
        15, 18, 21, 24, 27, 30,     // fine slide on tick 0, then A-30
        30, 33, 36, 39, 42, 45}}}},  // memory
    {"tremor",
     [] {
         Mxm m;
         m.instruments.push_back(sawInstrument(48));
         m.patterns.push_back(rows(2));
         m.patterns[0][0] = {{0, C4, 1, 0, 29, 0x21}};  // T-21: on 3 ticks, off 2
         m.patterns[0][1] = {{0, 0, 0, 0, 29, 0x00}};   // T-00: the same, counting on
         return m;
     },
     0,
     // Tick 0 plays the note; from tick 1 on, 3 ticks on and 2 off. A row's
     // first tick runs no tremor: the volume stays as it was (off) and the
     // count goes on after it.
     {{"volume", channel<&Channel::outVolume>, {48, 48, 48, 48, 0, 0, 0, 48, 48, 48, 0, 0}},
      {"kept volume", channel<&Channel::realVolume>, {48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48}}}},
    {"global volume set and slide",
     [] {
         Mxm m;
         m.instruments.push_back(sawInstrument());
         m.patterns.push_back(rows(2));
         m.patterns[0][0] = {{0, C4, 1, 0, 16, 0x20}};  // G-20: global volume 32
         m.patterns[0][1] = {{0, 0, 0, 0, 17, 0x02}};   // H-02: down 2 per tick
         return m;
     },
     0,
     {{"global volume", song<&State::globalVolume>, {32, 32, 32, 32, 32, 32, 32, 30, 28, 26, 24, 22}},
      {"final volume", channel<&Channel::finalVolume>, {16384}}}},  // 32/64 of full
    // What the tracker leaves behind, where other XM players tidy up:
    // tremolo's last volume and the volume column's last vibrato bend stay on
    // after the effect (only a 4xy or 6xy that ends puts the pitch back), and
    // a global volume slide reaches the channels before its own a tick late,
    // since each channel is taken to its final volume in turn.
    {"tremolo and column vibrato stay, global slides reach earlier channels late",
     [] {
         Mxm m;
         m.channels = 4;
         m.instruments.push_back(sawInstrument(32));
         m.patterns.push_back(rows(3));
         m.patterns[0][0] = {{0, C4, 1, 0, 7, 0x48},   // tremolo speed 4, depth 8 on volume 32
                             {1, C4, 1, 0, 4, 0x48},   // vibrato speed 4, depth 8
                             {2, C4, 1},               // plain notes either side of the slide
                             {3, C4, 1}};
         m.patterns[0][1] = {{1, 0, 0, 0xB0},          // volume-column vibrato, speed and depth kept
                             {2, 0, 0, 0, 17, 0x03}};  // H-03: global volume down 3 per tick
         return m;
     },
     6,  // then row 1, ticks 0-5, and row 2 (no effects anywhere), ticks 0-5
     // Tremolo: row 0 ended at position 64 (+31, held at 63); nothing puts it back.
     {{"tremolo volume", channel<&Channel::outVolume, 0>, {63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63}},
      {"tremolo's kept volume", channel<&Channel::realVolume, 0>, {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32}},
      // Column vibrato at positions 80..144: 235, 180, 97, 0, 97 times 8 / 32,
      // four pitch units each, downwards from 128 on; the last bend stays.
      {"column vibrato period", channel<&Channel::outPeriod, 1>,
       {0, 232, 180, 96, 0, -96, -96, -96, -96, -96, -96, -96}},
      // 64 on row 1's first tick, then 3 less.
      {"global volume", song<&State::globalVolume>, {64, 61, 58, 55, 52, 49, 49, 49, 49, 49, 49, 49}},
      // Full volume 32768 times global / 64 times 32 / 64: channels 2 (the
      // slide's own) and 3 (after it) have this tick's global volume...
      {"channel 2", channel<&Channel::finalVolume, 2>,
       {16384, 15616, 14848, 14080, 13312, 12544, 12544, 12544, 12544, 12544, 12544, 12544}},
      {"channel 3", channel<&Channel::finalVolume, 3>,
       {16384, 15616, 14848, 14080, 13312, 12544, 12544, 12544, 12544, 12544, 12544, 12544}},
      // ...channel 0 the one before (at tremolo volume 63: 504 per step).
      {"channel 0", channel<&Channel::finalVolume, 0>,
       {32256, 32256, 30744, 29232, 27720, 26208, 24696, 24696, 24696, 24696, 24696, 24696}}}},
    {"note delay, note cut and multi retrigger",
     [] {
         Mxm m;
         m.channels = 3;
         m.instruments.push_back(sawInstrument());
         m.patterns.push_back(rows(1));
         m.patterns[0][0] = {{0, C4, 1, 0, 14, 0xD2},   // ED2: the note starts on tick 2
                             {1, C4, 1, 0, 14, 0xC3},   // EC3: cut on tick 3
                             {2, C4, 1, 0, 27, 0x12}};  // every 2 ticks, volume -1
         return m;
     },
     0,
     {{"delayed note", channel<&Channel::note, 0>, {0, 0, C4, C4, C4, C4}},
      {"delayed voice", voiceActive<0>, {0, 0, 1, 1, 1, 1}},
      {"cut volume", channel<&Channel::outVolume, 1>, {64, 64, 64, 0, 0, 0}},
      // Rxy counts from the note's tick 0: retriggers on ticks 1, 3, 5.
      {"retriggered volume", channel<&Channel::realVolume, 2>, {64, 63, 63, 62, 62, 61}}}},
    {"key-off releases the sustain and fades out",
     [] {
         Mxm m;
         m.channels = 2;
         Ins ins = sawInstrument();
         ins.volume.points = {{0, 64}, {4, 32}, {8, 0}};
         ins.volume.sustain = 1;
         ins.fadeout = 4096;
         m.instruments.push_back(ins);
         m.instruments.push_back(sawInstrument());  // no envelope: key-off cuts
         m.patterns.push_back(rows(2));
         m.patterns[0][0] = {{0, C4, 1}, {1, C4, 2}};
         m.patterns[0][1] = {{0, 97}, {1, 97}};
         return m;
     },
     0,
     // envelope (8.8, 64 << 8 full) * fadeout (32768 full), full = 32768.
     {{"with envelope", channel<&Channel::finalVolume, 0>,
       {32768, 28672, 24576, 20480, 16384, 16384,  // 64 down to the sustain point (32), held
        14336, 9216, 5120, 2048, 0, 0}},            // released: on to 0 while fading by 4096 a tick
      {"without", channel<&Channel::finalVolume, 1>, {32768, 32768, 32768, 32768, 32768, 32768, 0, 0, 0, 0, 0, 0}}}},
    {"envelope loop repeats while the sustain holds",
     [] {
         Mxm m;
         Ins ins = sawInstrument();
         ins.volume.points = {{0, 0}, {2, 64}, {4, 0}};
         ins.volume.loopStart = 0;
         ins.volume.loopEnd = 2;
         m.instruments.push_back(ins);
         m.patterns.push_back(rows(2));
         m.patterns[0][0] = {{0, C4, 1}};
         return m;
     },
     0,
     // Up to 64 and down again (8.8); on reaching the loop end (point 2) it
     // jumps back to the loop start (point 0, value 0) and climbs again.
     {{"envelope", channel<&Channel::volumeEnvAmp>, {0, 8192, 16384, 8192, 0, 8192, 16384, 8192}}}},
    {"panning envelope moves within the room left",
     [] {
         Mxm m;
         Ins ins = sawInstrument();
         ins.panning.points = {{0, 32}, {4, 64}};
         m.instruments.push_back(ins);
         m.patterns.push_back(rows(1));
         m.patterns[0][0] = {{0, C4, 1}};
         return m;
     },
     0,
     // Centre 128 plus (envelope - 32) / 32 of the 128 to the nearer edge.
     {{"panning", channel<&Channel::finalPanning>, {128, 160, 192, 224, 255, 255}}}},
    {"set envelope position",
     [] {
         Mxm m;
         Ins ins = sawInstrument();
         ins.volume.points = {{0, 64}, {10, 0}};
         ins.volume.sustain = 0;  // the panning envelope follows only with a volume sustain point
         ins.panning.points = {{0, 32}, {10, 64}};
         m.instruments.push_back(ins);
         m.patterns.push_back(rows(2));
         m.patterns[0][0] = {{0, C4, 1}};
         m.patterns[0][1] = {{0, 0, 0, 0, 21, 0x05}};  // L-05
         return m;
     },
     6,
     // Tick 5 of a 64-to-0 slope over 10 ticks, in the tracker's integer
     // steps: 64 * 256 - 5 * 1638 = 8194; the panning's 32 * 256 + 5 * 819.
     {{"volume envelope", channel<&Channel::volumeEnvAmp>, {8194}},
      {"final volume", channel<&Channel::finalVolume>, {(1 << 27) * int64_t{8194} >> 26}},
      {"panning envelope", channel<&Channel::panningEnvAmp>, {32 * 256 + 5 * 819}}}},
};

TEST_F(PlayerTest, EffectsAndEnvelopesTickByTick) {
    for (const PerTickCase& c : PerTickCases) {
        SCOPED_TRACE(c.name);
        Mxm m = c.module();
        start(m);
        for (int t = 0; t < c.skip; ++t) tick();
        size_t ticks = 0;
        for (const Probe& p : c.probes) ticks = std::max(ticks, p.expected.size());
        for (size_t t = 0; t < ticks; ++t) {
            for (const Probe& p : c.probes)
                if (t < p.expected.size()) {
                    EXPECT_EQ(p.read(s()), p.expected[t]) << p.what << ", tick " << c.skip + t;
                }
            tick();
        }
        playerStop();
    }
}

// C-4 plays at 8363 Hz on either table; a sample's pitch offset moves it.
// Heard, not computed: the loop of a 256-value saw wraps 8363 / 256 times a
// second at C-4, and each wrap is one steep drop in the mixed sound, so the
// drops in two seconds of output give the pitch played.
TEST_F(PlayerTest, FrequencyOnBothTablesAndPitchOffset) {
    struct Case {
        const char* what;
        uint8_t flags;  // bit 0: the linear table
        int16_t pitch;  // the sample's offset, 1/256 semitone
        double hertz;   // the rate the sample is played at
    } cases[] = {
        {"amiga table", 0, 0, 8363.0},
        {"linear table", 1, 0, 8363.0},
        {"an octave and half a semitone up", 1, 12 * 256 + 128, 8363.0 * std::exp2(12.5 / 12.0)},
    };
    for (const Case& c : cases) {
        Mxm m;
        m.flags = c.flags;
        Ins ins = sawInstrument();
        ins.samples[0].pitch = c.pitch;
        m.instruments.push_back(ins);
        m.patterns.push_back(rows(64));  // the one note sounds for the whole pattern
        m.patterns[0][0] = {{0, C4, 1}};
        start(m);
        constexpr uint32_t Seconds = 2;
        std::vector<int16_t> out(2 * 48000 * Seconds);
        playerMix(out.data(), 48000 * Seconds);
        // A drop: the left channel falling by more than half its range within
        // 12 frames (interpolation spreads the wrap over a few), counted once.
        const auto [low, high] = std::minmax_element(out.begin(), out.end());
        const int steep = (*high - *low) / 2;
        ASSERT_GT(steep, 1000) << c.what << ": nothing heard";
        int drops = 0;
        for (size_t i = 24; i < out.size(); i += 2)
            if (out[i - 24] - out[i] > steep) {
                ++drops;
                i += 24;
            }
        EXPECT_NEAR(drops, c.hertz / 256 * Seconds, 1.0) << c.what;
        playerStop();
    }
}

TEST_F(PlayerTest, RetriggerRestartsTheSampleOnTheMixedPath) {
    Mxm m;
    m.instruments.push_back(sawInstrument(64, 4096));
    m.patterns.push_back(rows(1));
    m.patterns[0][0] = {{0, C4, 1, 0, 14, 0x93}};  // E93: retrigger on ticks 3 (and 0)
    start(m);
    std::vector<int16_t> buf(2 * 4096);
    for (int t = 1; t < 6; ++t) {
        // Mix up to the next tick's first frame: playerMix runs that tick.
        uint64_t n = player::frameAt(s().nextTickClock, s().rate) - s().framesMixed;
        playerMix(buf.data(), static_cast<uint32_t>(n));
        int64_t at = s().voices[0].pos >> 32;
        if (t == 3) EXPECT_EQ(at, 0) << "tick " << t;
        else EXPECT_GT(at, 100) << "tick " << t;
    }
}

// ---- samples and instruments ----

TEST_F(PlayerTest, SampleOffsetWithMemoryAndPastTheEnd) {
    Mxm m;
    Ins ins = sawInstrument(64, 1024);
    ins.samples[0].loopStart = -1;
    m.instruments.push_back(ins);
    m.speed = 1;
    m.patterns.push_back(rows(3));
    m.patterns[0][0] = {{0, C4, 1, 0, 9, 0x02}};  // 9-02: start at value 512
    m.patterns[0][1] = {{0, C4, 1, 0, 9, 0x00}};  // 9-00: the same offset again
    m.patterns[0][2] = {{0, C4, 1, 0, 9, 0x08}};  // 2048 is past the end: nothing plays
    start(m);
    EXPECT_EQ(s().voices[0].pos >> 32, 512);
    tick();
    EXPECT_EQ(s().voices[0].pos >> 32, 512);
    tick();
    EXPECT_EQ(s().voices[0].active, 0);
}

TEST_F(PlayerTest, InstrumentNumbersAndTheNoteMap) {
    Mxm m;
    m.channels = 2;
    m.instruments.push_back(sawInstrument(10));
    m.instruments.push_back(sawInstrument(20));
    m.instruments[1].map[D4 - 1] = 1;  // names a second sample that the instrument lacks
    m.patterns.push_back(rows(2));
    m.patterns[0][0] = {{0, C4, 2}, {1, C4, 1}};
    m.patterns[0][1] = {{0, C4, 5}, {1, D4, 2}};  // 5 is above the count: instrument 2 stays
    m.speed = 1;
    start(m);
    tick();
    EXPECT_EQ(ch(0).instrumentNumber, 2);
    EXPECT_EQ(ch(0).realVolume, 20);
    EXPECT_TRUE(s().voices[0].active);
    EXPECT_FALSE(ch(1).hasSample);  // D-4 on instrument 2 has no sample: not played
    EXPECT_FALSE(s().voices[1].active);
}

TEST_F(PlayerTest, KeepChannelPanningFlag) {
    for (uint8_t flags : {1, 3}) {
        Mxm m;
        m.flags = flags;
        m.pan[0] = 200;
        Ins ins = sawInstrument();
        ins.samples[0].panning = 16;
        m.instruments.push_back(ins);
        m.patterns.push_back(rows(1));
        m.patterns[0][0] = {{0, C4, 1}};
        start(m);
        EXPECT_EQ(ch().outPanning, flags & 2 ? 200 : 16) << "flags " << int(flags);
        playerStop();
    }
}

// ---- song flow ----

struct RowLog {
    static inline std::vector<std::pair<int, int>> rows;
    static void hook(uint8_t order, uint8_t row, uint64_t) { rows.emplace_back(order, row); }
};

// Runs speed-1 ticks and returns the (order, row) of every row start.
std::vector<std::pair<int, int>> flow(PlayerTest& t, Mxm& m, int ticks) {
    RowLog::rows.clear();
    m.speed = 1;
    playerSetRowHook(&RowLog::hook);
    RowLog::rows.clear();
    t.bytes = m.build();
    EXPECT_EQ(playerLoad(t.work, 65536, t.bytes.data(), static_cast<uint32_t>(t.bytes.size()), 0x240), 1);
    playerStart(0);
    for (int i = 1; i < ticks; ++i) player::processTick(player::state());
    return RowLog::rows;
}

using Rows = std::vector<std::pair<int, int>>;

// The song's course through its orders and rows, one table of {module, the
// (order, row) of every row start, the player's start-over count after}.
TEST_F(PlayerTest, TheSongsCourseThroughLoopsDelaysBreaksRestartsAndJumps) {
    struct Case {
        const char* what;
        Mxm module;
        int ticks;  // at speed 1, one row start a tick
        Rows rows;
        int loops = -1;  // playerLoopCount() after them; -1: any
        int note = -1;   // the note channel 0 holds after them; -1: any
    };
    std::vector<Case> cases;
    {
        // After the loop the break row (2) is left set, so the next pattern
        // starts at row 2: the tracker's own behaviour.
        Mxm m;
        m.instruments.push_back(sawInstrument());
        m.patterns = {rows(5), rows(5)};
        m.orders = {0, 1};
        m.patterns[0][2] = {{0, 0, 0, 0, 14, 0x60}};  // E60: loop start
        m.patterns[0][3] = {{0, 0, 0, 0, 14, 0x61}};  // E61: once more
        cases.push_back({"a pattern loop, then the next pattern at the break row", m, 10,
                         Rows{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}}});
    }
    {
        // The break takes effect after the delayed row's first pass: the two
        // repeats run on the target row (1, 3) without its notes, then (1, 4).
        Mxm m;
        m.instruments.push_back(sawInstrument());
        m.patterns = {rows(3), rows(6)};
        m.orders = {0, 1};
        m.patterns[0][0] = {{0, 0, 0, 0, 14, 0xE2}};                          // EE2: row 0 three times
        m.patterns[0][1] = {{0, 0, 0, 0, 14, 0xE2}, {1, 0, 0, 0, 13, 0x03}};  // EE2 + D-03
        m.patterns[1][3] = {{0, D4, 1}};                                      // never read
        cases.push_back({"a pattern delay alone and with a break", m, 8,
                         Rows{{0, 0}, {0, 0}, {0, 0}, {0, 1}, {1, 3}, {1, 3}, {1, 4}, {1, 5}}, -1, 0});
    }
    {
        Mxm m;
        m.instruments.push_back(sawInstrument());
        m.patterns = {rows(2), rows(2)};
        m.orders = {0, 1, 1};
        m.restart = 1;
        cases.push_back({"past the last order to the restart order", m, 8,
                         Rows{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {1, 0}, {1, 1}}, 1});
    }
    {
        Mxm m;
        m.patterns = {rows(2), rows(2)};
        m.orders = {0, 1};
        m.patterns[1][0] = {{0, 0, 0, 0, 11, 0x00}};  // B-00 back to the start
        cases.push_back({"a position jump back to the start", m, 5, Rows{{0, 0}, {0, 1}, {1, 0}, {0, 0}, {0, 1}}, 1});
    }
    for (Case& c : cases) {
        EXPECT_EQ(flow(*this, c.module, c.ticks), c.rows) << c.what;
        if (c.loops >= 0) {
            EXPECT_EQ(playerLoopCount(), static_cast<uint32_t>(c.loops)) << c.what;
        }
        if (c.note >= 0) {
            EXPECT_EQ(ch(0).note, c.note) << c.what << ": the delayed target row's note was read";
        }
        EXPECT_EQ(ch(0).note, 0) << c.what << ": the delayed target row's note is read";
        playerStop();
    }
}

// ---- timing ----

// The timer as the program reads it, frame by frame on the virtual display:
// M + P clocks below zero at the start (M the longest timer period given to
// playerLoad, P the song's first tick), then rising by exactly the display's
// time (1193182 clocks a second), so it turns non-negative once the first
// tick has been heard after one longest period.
TEST_F(PlayerTest, TheTimerRunsWithTheDisplayFromBelowZero) {
    struct Case {
        uint32_t period;  // M
        uint8_t tempo;    // P = 2983615 / tempo
    } cases[] = {{65536, 150}, {32768, 125}};
    for (const Case& c : cases) {
        headless::configure({});
        const double fps = headless::Settings{}.fps;
        Mxm m;
        m.tempo = c.tempo;
        m.instruments.push_back(sawInstrument());
        m.patterns.push_back(rows(16));
        bytes = m.build();
        ASSERT_EQ(playerLoad(work, c.period, bytes.data(), static_cast<uint32_t>(bytes.size()), 0), 1);
        EXPECT_EQ(static_cast<int32_t>(playerTimer()), -static_cast<int64_t>(c.period)) << "before playerStart";
        playerStart(0);
        const int64_t below = c.period + 2983615 / c.tempo;
        EXPECT_EQ(static_cast<int32_t>(playerTimer()), -below);
        for (int f = 1; f <= 300; ++f) {
            host::waitRetrace();
            const auto shown = static_cast<int64_t>(f * static_cast<double>(host::PitRate) / fps);  // display time
            ASSERT_EQ(static_cast<int32_t>(playerTimer()), shown - below) << "frame " << f << ", period " << c.period;
        }
        playerStop();
    }
}

// A row that starts exactly at the clock reading is the position. The
// virtual display here retraces twice a row, so every second reading falls
// on a row's first clock and the others half-way through a row.
TEST_F(PlayerTest, ARowStartingAtTheClockReadingIsThePosition) {
    Mxm m;
    m.speed = 3;
    m.tempo = 150;
    m.instruments.push_back(sawInstrument());
    m.patterns.push_back(rows(16));
    const uint64_t halfRow = 3 * (2983615 / 150) / 2;  // PIT clocks
    headless::Settings at;
    at.fps = static_cast<double>(host::PitRate) / halfRow;
    headless::configure(at);
    start(m, 0);
    for (uint64_t n = 1; n <= 40; ++n) {
        host::waitRetrace();
        ASSERT_EQ(host::audioClock(), n * halfRow) << "the clock must land on whole and half rows";
        EXPECT_EQ(playerPosition(), (n / 2) % 16)
            << "reading " << n << (n % 2 ? " (mid-row)" : " (a row's first clock)");
    }
}

// A renderer can mix far ahead of the sound heard (here the clock stands at
// 0 while rows are mixed). While the ring still holds the row heard, that
// row is the position; once more rows lie ahead than the ring keeps, the
// position is the oldest row it kept, never a row further ahead.
TEST_F(PlayerTest, APositionRingRunFarAheadGivesItsOldestRow) {
    Mxm m;
    m.speed = 1;
    m.instruments.push_back(sawInstrument());
    m.patterns.push_back(rows(16));
    m.orders = {0, 0, 0, 0, 0, 0, 0, 0};  // 128 rows, one tick each
    start(m, 0);
    const uint32_t tickFrames = static_cast<uint32_t>(48000ull * (2983615 / 125) / host::PitRate);
    std::vector<int16_t> out(2 * 1024);
    auto mixRows = [&](uint32_t rows) {
        for (uint32_t left = rows * tickFrames; left;) {
            uint32_t n = left < 1024 ? left : 1024;
            playerMix(out.data(), n);
            left -= n;
        }
    };
    mixRows(40);
    ASSERT_LT(s().ringCount.load(), player::RingSize);
    EXPECT_EQ(playerPosition(), 0) << "row 0 is heard and still kept";
    mixRows(60);
    uint32_t started = s().ringCount.load();  // rows started, one ring entry each
    ASSERT_GT(started, player::RingSize + 8);
    uint32_t oldest = started - player::RingSize;  // the row of the oldest entry kept
    EXPECT_EQ(playerPosition(), (oldest / 16) << 8 | oldest % 16);
}

TEST(PlayerCard, DetectFromTheEnvironment) {
    struct Case {
        const char* block;  // strings separated by \0, ended by an empty string
        size_t size;
        uint16_t port;
    };
#define ENV(s) s, sizeof(s)
    const Case cases[] = {
        {ENV("ULTRASND=240,3,3,5,5\0"), 0x240},
        {ENV("PATH=x\0ULTRASND=220,1,1,7,7\0"), 0x220},
        {ENV("ULTRASND=260,3,@\0"), 0x260},  // '@' only matters in fifth place
        {ENV("ULTRASND=230,\0"), 0x230},     // nothing fifth is not an at sign
        {ENV("ULTRASND=240,@\0"), 0},        // an at sign fifth
        {ENV("ULTRASND=340,3\0"), 0},        // not 2 first
        {ENV("ULTRASND=241,3\0"), 0},        // not 0 third
        {ENV("ULTRASND=2400,3\0"), 0},       // no comma fourth
        {ENV("ULTRASND=\0"), 0},
        {ENV("ULTRASNDX=240,3\0ULTRASND=250,1\0"), 0x250},
        {ENV("ULTRASND=x\0ULTRASND=2F0,1\0"), 0x260},  // the first that fits; 'F' is 0x46
        {ENV("\0"), 0},
    };
#undef ENV
    for (const Case& c : cases) EXPECT_EQ(playerDetectCard(c.block), c.port) << c.block;
    EXPECT_EQ(playerDetectCard(nullptr), 0);
}

// ---- loading ----

TEST_F(PlayerTest, LoadRefusesBadModulesAndNeverReadsOutside) {
    Mxm m;
    m.instruments.push_back(sawInstrument());
    m.patterns.push_back(rows(4));
    m.patterns[0][1] = {{0, C4, 1, 0x40, 4, 0x22}};
    const std::vector<uint8_t> good = m.build();
    auto load = [&](std::vector<uint8_t>& b) {  // the module must outlive the playing
        return playerLoad(work, 65536, b.data(), static_cast<uint32_t>(b.size()), 0x240);
    };
    std::vector<uint8_t> b = good;
    EXPECT_EQ(load(b), 1);
    b = good;
    b[3] = 1;
    EXPECT_EQ(load(b), 0) << "magic";
    b = good;
    EXPECT_EQ(playerLoad(work + 4, 65536, b.data(), static_cast<uint32_t>(b.size()), 0x240), 0) << "misaligned block";
    // Every truncation cuts the sample data or more.
    for (size_t n = 0; n < good.size(); n += 7) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        EXPECT_EQ(load(cut), 0) << n;
    }
    b = good;
    b[mxm::HeaderChannels] = 33;
    EXPECT_EQ(load(b), 0) << "channels";
    b = good;
    b[mxm::PatternTable] = 0xFF, b[mxm::PatternTable + 1] = 0xFF;
    EXPECT_EQ(load(b), 0) << "pattern offset";
    b = good;
    b[mxm::HeaderInstruments] = 129;
    EXPECT_EQ(load(b), 0) << "instrument count";
    b = good;
    uint32_t ins = mxm::instrumentOffset(good.data(), 0);
    b[ins + mxm::InstrumentBytes + mxm::SmpEnd] = 0xFF, b[ins + mxm::InstrumentBytes + mxm::SmpEnd + 1] = 0xFF;
    EXPECT_EQ(load(b), 0) << "sample end";
    b = good;
    b[ins + mxm::InsVolumeEnvelope + mxm::EnvLastPoint] = 12;
    EXPECT_EQ(load(b), 0) << "envelope points";

    // Delta-coded sample data laid over the instrument: decoding it rewrites
    // the instrument's own header after it was checked, so it is checked again.
    b = good;
    auto put32 = [&](uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> 8 * i);
    };
    b[mxm::HeaderFlags] |= mxm::FlagDelta;
    put32(mxm::HeaderSampleData, ins);
    put32(mxm::HeaderSamples8, static_cast<uint32_t>(b.size()) - ins);
    put32(mxm::HeaderSamples16, 0);
    ASSERT_TRUE(mxm::validate(b.data(), static_cast<uint32_t>(b.size()))) << "valid as stored";
    EXPECT_EQ(load(b), 0) << "sample data over the instrument";

    // Random damage: a load either refuses or plays without reading outside.
    uint32_t seed = 12345;
    std::vector<int16_t> out(2 * 2000);
    for (int k = 0; k < 300; ++k) {
        b = good;
        for (int i = 0; i < 4; ++i) {
            seed = seed * 1103515245 + 12345;
            b[(seed >> 8) % b.size()] = static_cast<uint8_t>(seed >> 24);
        }
        if (load(b) == 1) {
            playerStart(0);
            playerMix(out.data(), 2000);
            playerStop();
        }
    }
}

TEST_F(PlayerTest, DeltaCodedSamplesAreDecodedOnce) {
    Mxm m;
    Ins ins;
    Sample s8, s16;
    s8.data = {1 << 8, 1 << 8, 1 << 8, -3 << 8};
    s16.is16 = true;
    s16.data = {1000, 1000, -32000, 2};
    ins.samples = {s8, s16};
    m.instruments.push_back(ins);
    m.patterns.push_back(rows(1));
    m.flags = 1 | 4;
    bytes = m.build();
    uint32_t data = mxm::read32(&bytes[mxm::HeaderSampleData]);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(playerLoad(work, 65536, bytes.data(), static_cast<uint32_t>(bytes.size()), 0), 1);
        EXPECT_EQ(bytes[mxm::HeaderFlags], mxm::FlagLinear);  // the delta flag is cleared
        EXPECT_EQ(std::vector<int>(bytes.begin() + data, bytes.begin() + data + 4), (std::vector<int>{1, 2, 3, 0}));
        auto v16 = [&](int i) { return static_cast<int16_t>(mxm::read16(&bytes[data + 4 + 2 * i])); };
        EXPECT_EQ(v16(0), 1000);
        EXPECT_EQ(v16(1), 2000);
        EXPECT_EQ(v16(2), static_cast<int16_t>(2000 - 32000));
        EXPECT_EQ(v16(3), static_cast<int16_t>(2000 - 32000 + 2));
    }
}

// ---- the mixer ----

Mxm busySong() {
    Mxm m;
    m.channels = 8;
    Ins a = sawInstrument(64, 100);
    Ins b = sawInstrument(48, 37);
    b.samples[0].pingPong = true;
    b.samples[0].loopStart = 5;
    Ins c;
    Sample s16;
    s16.is16 = true;
    for (int i = 0; i < 3000; ++i) s16.data.push_back(static_cast<int16_t>(30000 * std::sin(i * 0.05)));
    c.samples.push_back(s16);      // no loop
    Ins d = sawInstrument(64, 3);  // a tiny loop
    d.samples[0].pingPong = true;
    d.samples[0].loopStart = 1;
    m.instruments = {a, b, c, d};
    m.patterns.push_back(rows(16));
    for (int r = 0; r < 16; r += 2)
        for (uint8_t c2 = 0; c2 < 8; ++c2)
            m.patterns[0][static_cast<size_t>(r)].push_back(
                {c2, static_cast<uint8_t>(25 + 7 * c2 + r), static_cast<uint8_t>(1 + (c2 + r / 2) % 4), 0, 4, 0x37});
    return m;
}

// The SIMD runs, the plain loop over the same runs, and every frame through
// the fully checked path all make the same output, bit for bit; and so does
// mixing in pieces of any size (odd ones split the two-frame SIMD steps and
// the 512-frame passes at every offset).
TEST_F(PlayerTest, DirectMixingMatchesThePlainPathsAndPieceSizesDoNotMatter) {
    Mxm m = busySong();
    constexpr uint32_t Frames = 30000;
    auto render = [&](CodePath path, uint32_t piece) {
        selectCodePath(path);
        std::vector<int16_t> out(2 * Frames);
        start(m);
        for (uint32_t at = 0; at < Frames; at += piece) playerMix(out.data() + 2 * at, std::min(piece, Frames - at));
        playerStop();
        selectCodePath(bestCodePath());
        return out;
    };
    std::vector<int16_t> simd = render(CodePath::Vector, Frames);
    EXPECT_NE(*std::max_element(simd.begin(), simd.end()), 0);
    EXPECT_EQ(simd, render(CodePath::Scalar, Frames)) << "plain loop";
    EXPECT_EQ(simd, render(CodePath::Plain, Frames)) << "fully checked path";
    for (uint32_t piece : {1u, 3u, 511u, 513u, 1237u}) EXPECT_EQ(simd, render(CodePath::Vector, piece)) << piece;
}

// The output stage over blocks equals the value-by-value one at every level
// from silence through the knee to far past full scale, with fractions of a
// step either side (truncated toward zero) and block lengths that leave a
// tail; and the knee is a smooth limit: monotonic, never full scale before
// the far end, symmetric.
TEST(PlayerOutput, BlockStageMatchesTheLimiterValueByValue) {
    std::vector<float> in;
    for (int32_t v = -200000; v <= 200000; ++v) in.push_back(static_cast<float>(v) * 65536.0f);
    for (int32_t v : {0, 1, -1, 24575, 24576, 24577, -24577, 65537, -65537, 174117, 174118})
        for (float f : {0.25f, 0.5f, 0.999f})
            for (int sign : {1, -1}) in.push_back((static_cast<float>(v) + sign * f) * 65536.0f);
    for (uint32_t count : {static_cast<uint32_t>(in.size()), 13u, 7u}) {
        std::vector<int16_t> out(count);
        player::outputBlock(in.data(), out.data(), count);
        for (uint32_t i = 0; i < count; ++i) {
            ASSERT_EQ(out[i], player::outputSample(in[i])) << in[i] / 65536.0f;
            ASSERT_EQ(out[i], player::limitSample(static_cast<int32_t>(std::trunc(in[i] / 65536.0f))));
        }
    }
    int16_t prev = player::limitSample(0);
    for (int32_t v = 1; v <= 200000; ++v) {
        int16_t r = player::limitSample(v);
        ASSERT_GE(r, prev) << v;
        ASSERT_EQ(player::limitSample(-v), -r) << v;
        if (v <= 24576) {
            ASSERT_EQ(r, v);
        }
        if (v < 100000) {
            ASSERT_LT(r, 32767) << v;
        }
        prev = r;
    }
}

// Values no real mix reaches, where a plain float-to-int cast would be
// undefined: NaN is silence, infinities and anything past the 32-bit range
// are full scale, and both output paths agree at every place in a SIMD group.
TEST(PlayerOutput, EveryFloatHasADefinedOutputOnBothPaths) {
    constexpr float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float Big = 2147483648.0f * 65536;  // 2^31 output steps
    const struct {
        float in;
        int16_t out;
    } cases[] = {
        {NaN, 0},
        {-NaN, 0},
        {Inf, 32767},
        {-Inf, -32767},
        {std::numeric_limits<float>::max(), 32767},
        {std::numeric_limits<float>::lowest(), -32767},
        {Big, 32767},
        {-Big, -32767},  // exactly INT32_MIN steps
        {-Big * 2, -32767},
        {std::nextafter(Big, 0.0f), 32767},
        {std::numeric_limits<float>::denorm_min(), 0},
        {-0.0f, 0},
        {65536.0f * 100, 100},
        {-65536.0f * 100.5f, -100},
    };
    for (const auto& c : cases) EXPECT_EQ(player::outputSample(c.in), c.out) << c.in;
    EXPECT_EQ(player::limitSample(INT32_MIN), -32767);
    EXPECT_EQ(player::limitSample(INT32_MAX), 32767);
    // Each case at each of the eight places of a group of quiet values, and in the tail.
    for (const auto& c : cases)
        for (uint32_t at = 0; at < 11; ++at) {
            std::vector<float> in(11, 65536.0f * 7);
            in[at] = c.in;
            std::vector<int16_t> out(11);
            player::outputBlock(in.data(), out.data(), 11);
            for (uint32_t i = 0; i < 11; ++i) ASSERT_EQ(out[i], i == at ? c.out : 7) << c.in << " at " << at;
        }
}

TEST_F(PlayerTest, LoudSongNeverClipsAndMutedOrCardlessIsSilent) {
    Mxm m = busySong();
    m.channels = 32;
    for (auto& r : m.patterns[0])
        for (uint8_t c = 8; c < 32; ++c)
            if (!r.empty()) r.push_back({c, C4, 3});
    std::vector<int16_t> out(2 * 20000);
    start(m);
    playerMix(out.data(), 20000);
    auto [lo, hi] = std::minmax_element(out.begin(), out.end());
    EXPECT_GT(*hi, 16000);
    EXPECT_LT(*hi, 32767);
    EXPECT_GT(*lo, -32767);
    playerStop();

    start(m);
    playerMute(0xFFFFFFFFu);
    playerMix(out.data(), 20000);
    EXPECT_EQ(std::find_if(out.begin() + 2 * 2000, out.end(), [](int16_t v) { return v != 0; }) - out.begin(),
              static_cast<long>(out.size()));
    playerStop();

    start(m, 0);
    playerMix(out.data(), 20000);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
    EXPECT_EQ(playerFramesMixed(), 20000u);
}

}  // namespace
}  // namespace demo
