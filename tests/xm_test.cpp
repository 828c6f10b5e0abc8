// The XM reader and writer: a module made here survives writeXm/readXm
// unchanged, and damaged files are refused with one line instead of read
// past their end.
#include "player/xm.h"

#include <gtest/gtest.h>

#include <cmath>

namespace demo::xm {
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
}  // namespace demo::xm
