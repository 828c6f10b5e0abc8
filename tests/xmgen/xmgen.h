// Small XM test modules, made in code: each one exercises one group of
// effects on synthesized samples, short enough to play in a few seconds.
// Shared by the tests, the bench and the fuzz seed corpus (tests/xmgen/main.cpp).
//
// Samples: a sine of 32 values a period, so C-4 (relative note 0, finetune 0)
// sounds at 8363 / 32 = 261.3 Hz; every tempo is constant within a module.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "player/xm.h"

namespace demo::xmgen {

// What a module exercises, as keys: 0-35 an effect-column effect (0 only
// with a parameter), CoverExtended + x the effect Ex, CoverVolume + n volume
// column bytes with high nibble n, CoverKeyOff key-off notes, CoverLinear
// the frequency table (Amiga when the module's flag is clear).
inline constexpr uint16_t CoverExtended = 0x100, CoverVolume = 0x200, CoverKeyOff = 0x300, CoverLinear = 0x400;

struct TestModule {
    const char* name;
    const char* covers;  // what it exercises
    bool pitch;          // pitch effects: compare the dominant frequency too
    std::vector<uint16_t> keys;
    xm::Module module;
};

namespace detail {

inline xm::Sample sine(bool is16, uint8_t loopType, uint32_t periods = 16) {
    xm::Sample s;
    s.is16Bit = is16;
    s.loopType = loopType;
    uint32_t n = 32 * periods;
    for (uint32_t i = 0; i < n; ++i) {
        double v = std::sin(2 * 3.14159265358979323846 * i / 32.0);
        s.data.push_back(static_cast<int16_t>(std::lrint(v * (is16 ? 30000 : 120))));
    }
    s.loopStart = 0;
    s.loopLength = loopType == xm::LoopNone ? 0 : n;
    return s;
}

// A decaying sine, not looping: for sample offset (the level tells where it starts).
inline xm::Sample decay() {
    xm::Sample s;
    for (int i = 0; i < 8192; ++i)
        s.data.push_back(
            static_cast<int16_t>(std::lrint(120 * std::exp(-i / 2500.0) * std::sin(2 * 3.14159265358979 * i / 32.0))));
    return s;
}

inline xm::Instrument instrument(xm::Sample s) {
    xm::Instrument ins;
    ins.samples.push_back(std::move(s));
    return ins;
}

// Notes as trackers write them: "C-4", "F#3", "==" key-off.
inline uint8_t note(const char* n) {
    if (n[0] == '=') return xm::NoteKeyOff;
    static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    int semitone = base[n[0] - 'A'] + (n[1] == '#' ? 1 : 0);
    return static_cast<uint8_t>((n[2] - '0') * 12 + semitone + 1);
}

struct Song {
    xm::Module m;
    explicit Song(uint16_t channels = 4, uint16_t speed = 6, uint16_t tempo = 125) {
        m.channels = channels;
        m.speed = speed;
        m.tempo = tempo;
    }
    size_t pattern(uint16_t rows) {
        m.patterns.push_back(xm::emptyPattern(rows, m.channels));
        m.orders.push_back(static_cast<uint8_t>(m.patterns.size() - 1));
        return m.patterns.size() - 1;
    }
    // One cell of the last pattern: note ("" none), instrument, volume column, effect, parameter.
    Song& at(uint16_t row, uint16_t channel, const char* n, uint8_t ins = 0, uint8_t vol = 0, uint8_t fx = 0,
             uint8_t param = 0) {
        m.cell(m.patterns.size() - 1, row, channel) = {n[0] ? note(n) : uint8_t{0}, ins, vol, fx, param};
        return *this;
    }
};

// Effect letters.
inline constexpr uint8_t A = 10, B = 11, C = 12, D = 13, E = 14, F = 15, G = 16, H = 17, K = 20, L = 21, P = 25, R = 27,
                         T = 29, X = 33;

// Instruments 1 to 4 in every module: looping 8-bit sine; 16-bit sine with a
// sustained volume envelope and fadeout; ping-pong sine with a panning
// envelope; the decaying one-shot.
inline void standardInstruments(xm::Module& m) {
    m.instruments.push_back(instrument(sine(false, xm::LoopForward)));
    xm::Instrument env = instrument(sine(true, xm::LoopForward));
    env.volume.points = {{0, 0}, {4, 64}, {12, 40}, {20, 40}, {40, 8}};
    env.volume.flags = xm::EnvelopeOn | xm::EnvelopeSustain;
    env.volume.sustain = 2;
    env.fadeout = 2048;
    env.vibratoType = 0, env.vibratoSweep = 16, env.vibratoDepth = 6, env.vibratoRate = 24;
    m.instruments.push_back(env);
    xm::Instrument pan = instrument(sine(false, xm::LoopPingPong));
    pan.panning.points = {{0, 0}, {16, 64}, {32, 32}, {48, 0}};
    pan.panning.flags = xm::EnvelopeOn | xm::EnvelopeLoop;
    pan.panning.loopStart = 1, pan.panning.loopEnd = 3;
    pan.volume.points = {{0, 64}, {30, 64}, {60, 16}};
    pan.volume.flags = xm::EnvelopeOn;
    m.instruments.push_back(pan);
    m.instruments.push_back(instrument(decay()));
}

}  // namespace detail

inline std::vector<TestModule> testModules() {
    using namespace detail;
    std::vector<TestModule> out;
    constexpr uint16_t Ex = CoverExtended, Vol = CoverVolume;
    auto add = [&](const char* name, const char* covers, bool pitch, Song& s, std::vector<uint16_t> keys) {
        standardInstruments(s.m);
        s.m.name = name;
        out.push_back({name, covers, pitch, std::move(keys), s.m});
    };
    {
        Song s;
        s.pattern(32);
        s.at(0, 0, "C-4", 1).at(4, 0, "G-4", 1, 0, 3, 0x08).at(12, 0, "C-4", 0, 0, 3, 0);  // 3xx and its memory
        s.at(16, 0, "", 0, 0, 1, 0x04).at(20, 0, "", 0, 0, 2, 0x06).at(24, 0, "", 0, 0, E, 0x13);
        s.at(25, 0, "", 0, 0, E, 0x2F).at(26, 0, "", 0, 0, X, 0x15).at(27, 0, "", 0, 0, X, 0x24);
        s.at(28, 0, "D-4", 1, 0, 3, 0x20).at(30, 0, "", 0, 0xF4);  // volume-column tone portamento
        add("portamento", "tone portamento and its memory, portamento up/down, fine and extra fine", true, s,
            {3, 1, 2, Ex + 1, Ex + 2, X, Vol + 15});
    }
    {
        Song s;
        s.pattern(32);
        s.at(0, 0, "A-4", 1, 0, 4, 0x46)
            .at(4, 0, "", 0, 0, 4, 0)
            .at(7, 0, "", 0, 0, E, 0x41)
            .at(8, 0, "", 0, 0, 4, 0x38);
        s.at(12, 0, "", 0, 0, E, 0x42).at(13, 0, "", 0, 0, 4, 0x5A).at(16, 0, "C-5", 1, 0xB8, 0, 0);
        s.at(17, 0, "", 0, 0xB0).at(18, 0, "", 0, 0xA6);
        s.at(20, 1, "E-4", 1, 0, 7, 0x48)
            .at(24, 1, "", 0, 0, 7, 0)
            .at(26, 1, "", 0, 0, E, 0x71)
            .at(27, 1, "", 0, 0, 7, 0x6C);
        s.at(20, 0, "", 0, 0, 0xC, 0);
        add("vibrato", "vibrato (memory, waveforms, volume column), tremolo", true, s,
            {4, 7, Ex + 4, Ex + 7, Vol + 10, Vol + 11});
    }
    {
        Song s;
        s.pattern(16);
        s.at(0, 0, "C-4", 1, 0, 0, 0x47)
            .at(4, 0, "", 0, 0, 0, 0x37)
            .at(8, 0, "", 0, 0, 0, 0xC0)
            .at(12, 0, "E-4", 1, 0, 0, 0x0C);
        add("arpeggio", "arpeggio", true, s, {0});
    }
    {
        Song s;
        s.pattern(32);
        s.at(0, 0, "C-4", 1, 0, A, 0x04).at(4, 0, "", 0, 0, A, 0).at(8, 0, "", 0, 0, A, 0x30).at(12, 0, "", 0, 0x30);
        s.at(13, 0, "", 0, 0x68)
            .at(15, 0, "", 0, 0x74)
            .at(17, 0, "", 0, 0x86)
            .at(18, 0, "", 0, 0x93)
            .at(20, 0, "", 0, 0, E, 0xA8);
        s.at(21, 0, "", 0, 0, E, 0xB4)
            .at(22, 0, "", 0, 0, C, 0x20)
            .at(24, 0, "G-4", 1, 0x50, A, 0x0F)
            .at(28, 0, "", 0, 0, A, 0xF0);
        add("volumeslide", "volume slides in the effect and volume columns, fine slides, set volume", false, s,
            {A, Ex + 10, Ex + 11, C, Vol + 3, Vol + 5, Vol + 6, Vol + 7, Vol + 8, Vol + 9});
    }
    {
        Song s;
        s.pattern(16);
        s.at(0, 0, "C-4", 1, 0, E, 0xD3).at(2, 0, "E-4", 1, 0, E, 0xC2).at(4, 0, "G-4", 1, 0, E, 0xD7);
        s.at(6, 0, "C-5", 1, 0, E, 0xC0).at(8, 0, "", 1, 0, E, 0xD2).at(10, 0, "==", 0, 0, E, 0xD4);
        s.at(12, 1, "C-4", 2, 0, E, 0xD1).at(14, 1, "", 0, 0, E, 0xC4);
        add("delaycut", "note delay and note cut", false, s, {Ex + 12, Ex + 13});
    }
    {
        Song s;
        s.pattern(16);
        s.at(0, 0, "C-4", 4, 0, R, 0x03)
            .at(2, 0, "", 0, 0, R, 0x82)
            .at(4, 0, "", 0, 0, R, 0)
            .at(6, 0, "", 0, 0x30, R, 0x14);
        s.at(8, 0, "C-4", 4, 0, E, 0x92).at(10, 0, "", 0, 0, E, 0x93).at(12, 0, "D-4", 4, 0x40, R, 0xF2);
        add("retrigger", "multi retrigger with volume change, E9x retrigger", false, s, {R, Ex + 9});
    }
    {
        Song s;
        s.pattern(16);
        s.at(0, 0, "C-4", 1, 0, E, 0x60).at(2, 0, "D-4", 1).at(3, 0, "", 0, 0, E, 0x62).at(4, 0, "E-4", 1);
        s.at(5, 1, "", 0, 0, E, 0x60).at(6, 1, "G-4", 1).at(7, 1, "", 0, 0, E, 0x61).at(8, 0, "C-5", 1);
        add("patternloop", "pattern loop, nested in two channels", false, s, {Ex + 6});
    }
    {
        Song s;
        s.pattern(16);
        s.at(0, 0, "C-4", 1).at(2, 0, "", 0, 0, E, 0xE2).at(4, 0, "D-4", 1, 0, E, 0xE1).at(4, 1, "", 0, 0, D, 0x04);
        s.pattern(16);
        s.at(0, 0, "E-4", 1).at(3, 0, "", 0, 0, E, 0xE3).at(4, 0, "F-4", 1).at(6, 0, "", 0, 0, B, 0x02);
        s.pattern(8);
        s.at(0, 0, "G-4", 1, 0, F, 0x03).at(4, 0, "A-4", 1, 0, E, 0xE1).at(4, 1, "", 0, 0, D, 0x00);
        add("patterndelay", "pattern delay with pattern break and position jump, speed change", false, s,
            {Ex + 14, B, D});
    }
    {
        Song s;
        s.pattern(32);
        s.at(0, 0, "C-4", 2).at(8, 0, "==").at(16, 0, "E-4", 2).at(20, 0, "", 0, 0, K, 0x03);
        s.at(24, 1, "G-4", 2).at(27, 1, "", 0, 0, K, 0).at(28, 2, "C-4", 1).at(30, 2, "==");  // no envelope: off cuts
        add("keyoff", "key-off with volume envelope sustain and fadeout, Kxx, auto-vibrato", true, s, {CoverKeyOff, K});
    }
    {
        Song s;
        s.pattern(16);
        s.at(0, 0, "C-4", 4, 0, 9, 0x00).at(2, 0, "C-4", 4, 0, 9, 0x08).at(4, 0, "C-4", 4, 0, 9, 0x10);
        s.at(6, 0, "C-4", 4, 0, 9, 0).at(8, 0, "C-4", 4, 0, 9, 0x40).at(10, 0, "C-4", 4, 0, 9, 0x18);
        add("offset", "sample offset and its memory, offset past the end", false, s, {9});
    }
    {
        Song s;
        s.pattern(32);
        s.at(0, 0, "C-4", 3).at(16, 1, "E-4", 1, 0, 8, 0x20).at(20, 1, "", 0, 0, P, 0x40).at(24, 1, "", 0, 0, P, 0x08);
        s.at(28, 1, "", 0, 0xC4).at(29, 1, "", 0, 0xD3).at(30, 1, "", 0, 0xE2);
        add("panning", "panning envelope with loop, set panning, panning slide, volume column panning", false, s,
            {8, P, Vol + 12, Vol + 13, Vol + 14});
    }
    {
        Song s;
        s.pattern(16);
        s.at(0, 0, "C-4", 2).at(4, 0, "", 0, 0, L, 0x10).at(8, 0, "==", 0, 0, 0, 0).at(10, 0, "", 0, 0, L, 0x04);
        s.at(12, 1, "C-4", 3, 0, L, 0x20);
        add("envelopeposition", "set envelope position", false, s, {L});
    }
    {
        Song s;
        s.pattern(32);
        s.at(0, 0, "C-4", 1).at(0, 1, "G-4", 1).at(2, 0, "", 0, 0, G, 0x20).at(6, 0, "", 0, 0, H, 0x04);
        s.at(10, 1, "", 0, 0, H, 0x30)
            .at(14, 0, "", 0, 0, G, 0x40)
            .at(16, 0, "", 0, 0, H, 0x02)
            .at(24, 1, "", 0, 0, G, 0x50);
        add("globalvolume", "global volume and global volume slide", false, s, {G, H});
    }
    {
        Song s;
        s.pattern(16);
        s.at(0, 0, "C-4", 1, 0, T, 0x31).at(4, 0, "", 0, 0, T, 0).at(6, 0, "", 0, 0x28).at(8, 0, "E-4", 1, 0, T, 0x13);
        s.at(11, 0, "", 0, 0, T, 0x00).at(12, 0, "G-4", 1, 0, T, 0x02).at(14, 0, "", 0, 0, T, 0);
        add("tremor", "tremor with its memory, counting on across rows", false, s, {T});
    }
    {
        Song s;
        s.pattern(32);
        s.at(0, 0, "C-4", 1, 0, E, 0x31).at(2, 0, "A-4", 0, 0, 3, 0x06).at(12, 0, "", 0, 0, E, 0x30);
        s.at(14, 0, "C-4", 0, 0, 3, 0x06).at(22, 0, "", 0, 0, E, 0x31).at(24, 0, "F-4", 0, 0xF2);
        add("glissando", "glissando: tone portamento heard in semitone steps, on and off", true, s, {Ex + 3});
    }
    {
        Song s;
        s.pattern(16);
        s.at(0, 0, "C-4", 1, 0, E, 0x5F).at(4, 0, "C-4", 1, 0, E, 0x50).at(8, 0, "E-4", 1).at(10, 0, "", 0, 0, E, 0x54);
        s.at(12, 0, "G-4", 1, 0, E, 0x5B).at(14, 0, "G-4", 0, 0, 3, 0x20);
        add("finetune", "set finetune on the row's note only, tone portamento to a finetuned note", true, s, {Ex + 5});
    }
    {
        Song s;
        s.m.flags = 0;  // Amiga periods
        s.pattern(32);
        s.at(0, 0, "C-4", 1, 0, 1, 0x08).at(4, 0, "", 0, 0, 2, 0x08).at(8, 0, "C-5", 1, 0, 0, 0x37);
        s.at(12, 0, "G-4", 1, 0, 3, 0x10).at(20, 0, "", 0, 0, 4, 0x48).at(24, 0, "A-3", 1, 0, E, 0x25);
        s.at(26, 0, "", 0, 0, E, 0x14).at(28, 0, "C-4", 1, 0, E, 0x5D).at(30, 0, "C-4", 1, 0, E, 0x52);
        add("amiga", "Amiga frequency table with portamento, arpeggio, vibrato, set finetune", true, s, {CoverLinear});
    }
    return out;
}

}  // namespace demo::xmgen
