// The XM reader and writer: a module made here survives writeXm/readXm
// unchanged, and damaged files are refused with one line instead of read
// past their end.
#include "player/xm.h"

#include "player/format.h"
#include "player/pack.h"

#include <gtest/gtest.h>

#include <cmath>

namespace demo::xm {
Module smallModuleForPack();
namespace {

Module smallModule() {
    Module m;
    m.name = "round trip";
    m.channels = 4;
    m.speed = 5;
    m.tempo = 140;
    m.restart = 1;
    m.orders = {0, 1, 0};
    m.patterns.push_back(emptyPattern(16, 4));
    m.patterns.push_back(emptyPattern(256, 4));
    m.cell(0, 0, 0) = {49, 1, 0x40, 0x0C, 0x20};
    m.cell(0, 1, 3) = {NoteKeyOff, 0, 0, 0, 0};
    m.cell(0, 2, 2) = {0, 0, 0, 0x0E, 0xD3};
    m.cell(1, 255, 1) = {96, 2, 0xC8, 35, 0xFF};
    Instrument a;
    a.name = "lead";
    a.volume.points = {{0, 64}, {10, 32}, {30, 0}};
    a.volume.flags = EnvelopeOn | EnvelopeSustain;
    a.volume.sustain = 1;
    a.panning.points = {{0, 32}, {4, 0}, {8, 64}};
    a.panning.flags = EnvelopeOn | EnvelopeLoop;
    a.panning.loopStart = 1, a.panning.loopEnd = 2;
    a.vibratoType = 1, a.vibratoSweep = 8, a.vibratoDepth = 4, a.vibratoRate = 20;
    a.fadeout = 1024;
    Sample s;
    s.name = "square";
    s.volume = 48, s.finetune = -16, s.relativeNote = 12, s.panning = 200;
    s.loopType = LoopPingPong, s.loopStart = 8, s.loopLength = 24;
    for (int i = 0; i < 32; ++i) s.data.push_back(static_cast<int16_t>(i < 16 ? 100 : -128));
    a.samples.push_back(s);
    Sample t = s;
    t.is16Bit = true;
    t.loopType = LoopForward;
    t.data.clear();
    for (int i = 0; i < 100; ++i) t.data.push_back(static_cast<int16_t>(std::lrint(32767 * std::sin(i * 0.3))));
    a.samples.push_back(t);
    a.noteMap.fill(0);
    for (int n = 48; n < 96; ++n) a.noteMap[n] = 1;
    m.instruments.push_back(a);
    m.instruments.push_back(Instrument{});  // no samples
    return m;
}

TEST(Xm, WriteThenReadGivesTheSameModule) {
    Module m = smallModule();
    std::vector<uint8_t> bytes = writeXm(m);
    ASSERT_TRUE(isXm(bytes.data(), bytes.size()));
    ReadResult r = readXm(bytes);
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(*r.module, m);
    EXPECT_EQ(writeXm(*r.module), bytes);
}

TEST(Xm, EveryTruncationIsRefusedWithOneLine) {
    std::vector<uint8_t> bytes = writeXm(smallModule());
    for (size_t n = 0; n < bytes.size(); n += (n < 400 ? 1 : 7)) {
        ReadResult r = readXm(bytes.data(), n);
        ASSERT_FALSE(r) << "accepted " << n << " of " << bytes.size() << " bytes";
        EXPECT_FALSE(r.error.empty());
        EXPECT_EQ(r.error.find('\n'), std::string::npos);
    }
}

TEST(Xm, BadFieldsAreRefused) {
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> value;
        const char* error;  // start of the message
    } cases[] = {
        {"signature", 0, {'X'}, "not an XM"},
        {"version 1.03", 58, {0x03, 0x01}, "unsupported XM version"},
        {"song length 0", 64, {0, 0}, "song length"},
        {"33 channels", 68, {33, 0}, "channel count"},
        {"257 patterns", 70, {1, 1}, "pattern count"},
        {"129 instruments", 72, {129, 0}, "instrument count"},
        {"pattern packing", 336 + 4, {1}, "unknown packing"},
        {"pattern rows 0", 336 + 5, {0, 0}, "row count"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = writeXm(smallModule());
        std::copy(c.value.begin(), c.value.end(), bytes.begin() + static_cast<long>(c.offset));
        ReadResult r = readXm(bytes);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.what << ": " << r.error;
    }
}

// Loop points beyond the data are pulled inside; a zero-length loop is no loop.
TEST(Xm, LoopPointsAreClampedToTheData) {
    Module m = smallModule();
    m.instruments[0].samples[0].loopStart = 30;
    m.instruments[0].samples[0].loopLength = 100;
    m.instruments[0].samples[1].loopStart = 100;
    ReadResult r = readXm(writeXm(m));
    ASSERT_TRUE(r) << r.error;
    const Sample& a = r.module->instruments[0].samples[0];
    const Sample& b = r.module->instruments[0].samples[1];
    EXPECT_EQ(a.loopStart, 30u);
    EXPECT_EQ(a.loopLength, 2u);
    EXPECT_EQ(b.loopType, LoopNone);
    EXPECT_EQ(b.loopStart, 0u);
}

}  // namespace
Module smallModuleForPack() { return smallModule(); }
}  // namespace demo::xm

// The packer: XM to the embedded format and back.

namespace demo::mxm {
namespace {

// What a module looks like after pack and unpack: names are not stored,
// disabled envelopes neither, and a looping sample ends at its loop end.
xm::Module normalised(xm::Module m) {
    m.name.clear();
    m.tracker = "tramotool unpack";
    for (xm::Instrument& ins : m.instruments) {
        ins.name.clear();
        for (xm::Envelope* e : {&ins.volume, &ins.panning})
            if (!(e->flags & xm::EnvelopeOn)) *e = xm::Envelope{};
        for (xm::Sample& s : ins.samples) {
            s.name.clear();
            if (s.loopType != xm::LoopNone) s.data.resize(s.loopStart + s.loopLength);
        }
        if (ins.samples.empty()) ins = xm::Instrument{};
    }
    return m;
}

TEST(Pack, PackThenUnpackKeepsPatternsInstrumentsAndSamples) {
    xm::Module m = xm::smallModuleForPack();
    for (bool delta : {true, false}) {
        PackResult p = pack(m, {.deltaCode = delta});
        ASSERT_TRUE(p) << p.error;
        EXPECT_TRUE(p.warnings.empty()) << p.warnings[0];
        std::vector<uint8_t> bytes = p.bytes;
        ASSERT_TRUE(validate(bytes.data(), static_cast<uint32_t>(bytes.size())));
        UnpackResult u = unpack(bytes.data(), bytes.size());
        ASSERT_TRUE(u) << u.error;
        EXPECT_TRUE(u.warnings.empty()) << u.warnings[0];
        EXPECT_EQ(*u.module, normalised(m));
        // Decoding in place (what the player does) gives the same module.
        decodeDeltas(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(bytes[26], FlagLinear);
        UnpackResult d = unpack(bytes.data(), bytes.size());
        ASSERT_TRUE(d) << d.error;
        EXPECT_EQ(*d.module, *u.module);
    }
}

TEST(Pack, HeaderInstrumentAndEventLayout) {
    xm::Module m = xm::smallModuleForPack();
    std::vector<uint8_t> b = pack(m).bytes;
    Header h = header(b.data());
    EXPECT_EQ(h.songLength, 3u);
    EXPECT_EQ(h.restart, 1u);
    EXPECT_EQ(h.channels, 4u);
    EXPECT_EQ(h.patterns, 2u);
    EXPECT_EQ(h.instruments, 2u);
    EXPECT_EQ(h.speed, 5);
    EXPECT_EQ(h.tempo, 140);
    EXPECT_EQ(h.flags, FlagLinear | FlagDelta);
    EXPECT_EQ(h.pitchMin, -18432);
    EXPECT_EQ(h.pitchMax, 24576);
    EXPECT_EQ(b[48], 128);
    EXPECT_EQ(h.samples8, 32u);   // the ping-pong sample, up to its loop end
    EXPECT_EQ(h.samples16, 32u);  // the 16-bit sample, up to its loop end (8 + 24)

    // Pattern 0, row 0: channel 0 with note, instrument, volume and effect.
    uint32_t p0 = read32(&b[PatternTable]);
    EXPECT_EQ(read32(&b[p0]), 16u);
    const uint8_t row0[] = {0xE0, 49, 1, 0x40, 0x0C, 0x20, 0};
    EXPECT_TRUE(std::equal(row0, row0 + 7, &b[p0 + 4]));
    // Row 1: key-off on channel 3. Row 2: ED3 as 36 + 13 with parameter 3.
    const uint8_t row12[] = {0x23, 97, 0, 0, 0x82, 36 + 13, 3, 0};
    EXPECT_TRUE(std::equal(row12, row12 + 8, &b[p0 + 11]));

    uint32_t i1 = read32(&b[InstrumentTable]);
    EXPECT_EQ(read32(&b[i1]), 2u);
    EXPECT_EQ(b[i1 + 4 + 47], 0);  // note 48 -> sample 0
    EXPECT_EQ(b[i1 + 4 + 48], 1);  // note 49 -> sample 1
    EXPECT_EQ(read16(&b[i1 + 100]), 1024);
    const uint8_t vib[] = {1, 8, 4, 20};
    EXPECT_TRUE(std::equal(vib, vib + 4, &b[i1 + 102]));
    const uint8_t volCtrl[] = {2, 1, 255, 255}, panCtrl[] = {2, 255, 1, 2};
    EXPECT_TRUE(std::equal(volCtrl, volCtrl + 4, &b[i1 + 106]));
    EXPECT_TRUE(std::equal(panCtrl, panCtrl + 4, &b[i1 + 158]));
    // Volume points: (length to next, value): (10, 64) (20, 32) (0, 0).
    const uint16_t volPoints[] = {10, 64, 20, 32, 0, 0};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(read16(&b[i1 + 110 + 2 * k]), volPoints[k]) << k;
    // Sample 0: 8-bit ping-pong at 0, loop 8..32; sample 1: 16-bit after the 8-bit run.
    const uint8_t* s0 = &b[i1 + 256];
    const uint8_t* s1 = s0 + 16;
    auto u24 = [](const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16; };
    EXPECT_EQ(u24(s0), 0);
    EXPECT_EQ(u24(s0 + 3), 8);
    EXPECT_EQ(u24(s0 + 6), 32);
    EXPECT_EQ(s0[9], 8 | 16);
    EXPECT_EQ(s0[10], 48);
    EXPECT_EQ(s0[11], 200);
    EXPECT_EQ(static_cast<int16_t>(read16(s0 + 12)), 12 * 256 - 16 * 2);
    EXPECT_EQ(u24(s1), 32);
    EXPECT_EQ(u24(s1 + 3), 32 + 16);
    EXPECT_EQ(u24(s1 + 6), 32 + 64);
    EXPECT_EQ(s1[9], 8 | 4);
    // The empty instrument: no samples, flat envelopes.
    uint32_t i2 = read32(&b[InstrumentTable + 4]);
    EXPECT_EQ(read32(&b[i2]), 0u);
    EXPECT_EQ(b[i2 + 106], 0);
    EXPECT_EQ(read16(&b[i2 + 112]), 64);
    EXPECT_EQ(read16(&b[i2 + 164]), 32);
}

TEST(Pack, WhatTheFormatCannotHoldIsWarned) {
    struct Case {
        const char* what;
        void (*change)(xm::Module&);
        const char* warning;  // part of the message
    } cases[] = {
        {"note 98", [](xm::Module& m) { m.cell(0, 3, 0).note = 98; }, "notes above key-off"},
        {"effect 36", [](xm::Module& m) { m.cell(0, 3, 0).effect = 36; }, "effects above Z"},
        {"restart 3", [](xm::Module& m) { m.restart = 3; }, "restart order"},
        {"tempo 20", [](xm::Module& m) { m.tempo = 20; }, "tempo 20"},
        {"17 samples", [](xm::Module& m) { m.instruments[0].samples.resize(17); }, "after the 16th"},
        {"13 points",
         [](xm::Module& m) {
             m.instruments[0].volume.points.resize(13, {40, 0});
         },
         "after the 12th"},
        {"sustain 5", [](xm::Module& m) { m.instruments[0].volume.sustain = 5; }, "sustain point 5"},
        {"start at 3", [](xm::Module& m) { m.instruments[0].volume.points[0].x = 3; }, "starts at tick 3"},
        {"value 65", [](xm::Module& m) { m.instruments[0].panning.points[1].y = 65; }, "above 64"},
        {"on, no points", [](xm::Module& m) { m.instruments[0].volume.points.clear(); }, "without points"},
        {"volume 65", [](xm::Module& m) { m.instruments[0].samples[0].volume = 65; }, "volume above 64"},
        {"loop past the data", [](xm::Module& m) { m.instruments[0].samples[0].loopLength = 100; }, "runs past"},
        {"loop after the data", [](xm::Module& m) { m.instruments[0].samples[0].loopStart = 40; }, "starts past"},
        {"300 rows", [](xm::Module& m) { m.patterns[1].rows = 300; }, "row count"},
    };
    for (const Case& c : cases) {
        xm::Module m = xm::smallModuleForPack();
        c.change(m);
        PackResult p = pack(m);
        ASSERT_TRUE(p) << c.what << ": " << p.error;
        ASSERT_EQ(p.warnings.size(), 1u) << c.what;
        EXPECT_NE(p.warnings[0].find(c.warning), std::string::npos) << c.what << ": " << p.warnings[0];
        EXPECT_TRUE(validate(p.bytes.data(), static_cast<uint32_t>(p.bytes.size()))) << c.what;
    }
}

// A lone envelope point that is on (neutral or not, volume or panning) is
// stored as two points of its value a tick apart, so the player sees an
// envelope that is on, and unpacks to the one point again.
TEST(Pack, LoneEnvelopePointsStayOn) {
    struct Case {
        bool panning;
        uint16_t y;
    } cases[] = {{false, 64}, {false, 20}, {true, 32}, {true, 50}};
    for (const Case& c : cases) {
        xm::Module m = xm::smallModuleForPack();
        xm::Envelope& e = c.panning ? m.instruments[0].panning : m.instruments[0].volume;
        e = xm::Envelope{};
        e.points = {{0, c.y}};
        e.flags = xm::EnvelopeOn;
        PackResult p = pack(m);
        ASSERT_TRUE(p) << p.error;
        EXPECT_TRUE(p.warnings.empty()) << p.warnings[0];
        const uint8_t* ctrl =
            &p.bytes[read32(&p.bytes[InstrumentTable]) + (c.panning ? InsPanningEnvelope : InsVolumeEnvelope)];
        EXPECT_EQ(ctrl[0], 1) << c.y;  // last point index
        EXPECT_EQ(ctrl[1], EnvelopeNoPoint);
        EXPECT_EQ(read16(ctrl + 4), 1) << c.y;  // one tick to the second point
        EXPECT_EQ(read16(ctrl + 6), c.y);
        EXPECT_EQ(read16(ctrl + 10), c.y);
        UnpackResult u = unpack(p.bytes.data(), p.bytes.size());
        ASSERT_TRUE(u) << u.error;
        EXPECT_EQ(*u.module, normalised(m)) << c.y;
    }
}

TEST(Pack, OrdersNamingMissingPatternsGetEmptyOnes) {
    xm::Module m = xm::smallModuleForPack();
    m.orders = {0, 5};
    PackResult p = pack(m);
    ASSERT_TRUE(p);
    EXPECT_EQ(header(p.bytes.data()).patterns, 6u);
    UnpackResult u = unpack(p.bytes.data(), p.bytes.size());
    ASSERT_TRUE(u) << u.error;
    EXPECT_EQ(u.module->patterns[5], xm::emptyPattern(64, 4));
}

TEST(Pack, EffectNumbers) {
    const struct {
        uint8_t xe, xp, e, p;
    } table[] = {
        {0x0, 0x37, 0, 0x37},   // arpeggio unchanged
        {0xF, 0x7D, 15, 0x7D},  // speed/tempo
        {0xE, 0x1A, 37, 0x0A},  // E1x fine porta up
        {0xE, 0xE2, 50, 0x02},  // EEx pattern delay
        {35, 0x12, 35, 0x12},   // Z
        {33, 0x21, 33, 0x21},   // X2y extra fine porta
    };
    for (const auto& t : table) {
        Effect e = packEffect(t.xe, t.xp);
        EXPECT_EQ(e.effect, t.e);
        EXPECT_EQ(e.param, t.p);
        Effect x = unpackEffect(e.effect, e.param);
        EXPECT_EQ(x.effect, t.xe);
        EXPECT_EQ(x.param, t.xp);
    }
}

TEST(Pack, UnpackRefusesDamage) {
    std::vector<uint8_t> good = pack(xm::smallModuleForPack()).bytes;
    for (size_t n = 0; n < good.size(); n += 3) {
        UnpackResult u = unpack(good.data(), n);
        if (n < good.size()) {
            ASSERT_FALSE(u) << n;
            EXPECT_EQ(u.error.find('\n'), std::string::npos);
        }
    }
    std::vector<uint8_t> bad = good;
    bad[1] = 'Y';
    EXPECT_FALSE(unpack(bad.data(), bad.size()));
}

}  // namespace
}  // namespace demo::mxm
