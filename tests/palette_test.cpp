#include <gtest/gtest.h>

#include <array>

#include "base/clock.h"
#include "base/memory.h"
#include "hosts/headless/headless.h"
#include "palette/palette.h"
#include "platform/platform.h"
#include "runtime/startup.h"

namespace demo {
namespace {

class PaletteTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::configure({});
        ASSERT_TRUE(buildStartupData());
    }
    static std::array<int, 3> entry(const uint8_t* p, int k) { return {p[3 * k], p[3 * k + 1], p[3 * k + 2]}; }
};

TEST_F(PaletteTest, BuildersGiveTheirCheckValues) {
    struct Check {
        const char* name;
        uint8_t** palette;
        int entry;
        std::array<int, 3> rgb;
    } checks[] = {
        {"spectrum", &SpectrumPalette, 33, {33, 32, 1}},
        {"spectrum", &SpectrumPalette, 65, {62, 48, 33}},
        {"spectrum", &SpectrumPalette, 129, {17, 17, 31}},
        {"spectrum", &SpectrumPalette, 255, {32, 32, 17}},
        {"spectrum holds a 64", &SpectrumPalette, 64, {64, 48, 32}},
        {"spectrum low copies 0-63", &SpectrumLowPalette, 33, {33, 32, 1}},
        {"spectrum low is black above", &SpectrumLowPalette, 64, {0, 0, 0}},
        {"fire", &FirePalette, 2, {0, 0, 0}},
        {"fire", &FirePalette, 3, {0, 0, 1}},
        {"fire", &FirePalette, 31, {0, 0, 8}},
        {"fire", &FirePalette, 32, {1, 0, 7}},
        {"fire", &FirePalette, 63, {32, 0, 0}},
        {"fire", &FirePalette, 95, {64, 32, 0}},
        {"fire", &FirePalette, 127, {64, 64, 0}},
        {"fire", &FirePalette, 191, {64, 64, 64}},
        {"fire", &FirePalette, 255, {64, 64, 64}},
        {"sunset", &SunsetPalette, 0, {0, 0, 0}},
        {"sunset", &SunsetPalette, 1, {1, 1, 0}},
        {"sunset", &SunsetPalette, 63, {32, 32, 0}},
        {"sunset", &SunsetPalette, 64, {32, 31, 0}},
        {"sunset", &SunsetPalette, 127, {48, 0, 0}},
        {"sunset", &SunsetPalette, 191, {48, 16, 32}},
        {"sunset", &SunsetPalette, 255, {64, 16, 16}},
        {"grey", &GreyPalette, 200, {200, 200, 200}},
        {"red", &RedPalette, 255, {255, 0, 0}},
        {"black", &BlackPalette, 77, {0, 0, 0}},
    };
    for (const Check& c : checks) EXPECT_EQ(entry(*c.palette, c.entry), c.rgb) << c.name << " entry " << c.entry;
}

// Runs one stepPaletteFade with the given step count.
void stepWith(int32_t steps) {
    timeStep = steps;
    stepPaletteFade();
}

TEST_F(PaletteTest, CompleteFadeEndsOneBelowARiseAndExactlyOnAFall) {
    uint8_t from[768] = {}, to[768] = {};
    from[0] = 10, to[0] = 20;  // rise of 10: ends at 19
    from[1] = 50, to[1] = 20;  // fall: ends exactly at 20
    from[2] = 33, to[2] = 33;  // equal: never moves
    from[3] = 0, to[3] = 127;  // the largest rise that still counts up: ends at 126
    startPaletteFade(from, to);
    EXPECT_EQ(FaderStepsLeft, 255);
    for (int i = 0; i < 255; ++i) stepWith(1);
    EXPECT_EQ(FaderCurrent[0] >> 8, 19);
    EXPECT_EQ(FaderCurrent[1] >> 8, 20);
    EXPECT_EQ(FaderCurrent[2], 33 << 8);
    EXPECT_EQ(FaderCurrent[3] >> 8, 126);
    EXPECT_EQ(headless::dac()[0], 19);
}

TEST_F(PaletteTest, RiseOf128OrMoreRunsDownwardThroughTheWrap) {
    // Grey entry 200 from black: the delta is (200 - 0) as a signed byte, -56.
    startPaletteFade(BlackPalette, GreyPalette);
    EXPECT_EQ(FaderDelta[3 * 200], -56);
    stepWith(1);
    EXPECT_EQ(FaderCurrent[3 * 200], static_cast<uint16_t>(-56));
    EXPECT_EQ(FaderCurrent[3 * 200] >> 8, 255);
    EXPECT_EQ(headless::dac()[3 * 200], 255 & 63);  // the DAC keeps the low 6 bits
}

TEST_F(PaletteTest, StepsThatRunOutPartWayUploadNothing) {
    uint8_t from[768] = {}, to[768] = {};
    to[0] = 60;
    startPaletteFade(from, to);
    stepWith(0);  // no step: nothing moves, nothing is shown
    stepWith(-5);
    EXPECT_EQ(FaderStepsLeft, 255);
    for (int i = 0; i < 253; ++i) stepWith(1);
    uint8_t shown = headless::dac()[0];
    stepWith(3);  // two steps left: both applied, never uploaded
    EXPECT_EQ(FaderStepsLeft, 0);
    EXPECT_EQ(FaderCurrent[0], 255 * 60);
    EXPECT_EQ(headless::dac()[0], shown);
    host::dacWriteIndex(0);
    host::dacWriteData(9);
    stepWith(1);  // the fade is over: the DAC stays free for direct writes
    EXPECT_EQ(headless::dac()[0], 9);
}

TEST_F(PaletteTest, FlashLightsOneEntryByRow) {
    struct Case {
        uint8_t row;
        int entry;  // -1: all black
        std::array<int, 3> rgb;
    } cases[] = {
        {56, 1, {54, 57, 43}}, {57, 2, {54, 57, 43}}, {59, 3, {54, 57, 43}}, {60, 4, {55, 57, 43}},
        {62, 5, {55, 57, 43}}, {58, -1, {}},          {61, -1, {}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 768; ++i) host::dacWriteData(33);
        musicRow = c.row;
        flashPalette();
        for (int k = 0; k < 256; ++k) {
            std::array<int, 3> want = k == c.entry ? c.rgb : std::array<int, 3>{0, 0, 0};
            ASSERT_EQ(entry(headless::dac(), k), want) << "row " << int(c.row) << " entry " << k;
        }
    }
}

TEST_F(PaletteTest, ComponentsOf64ShowAsZero) {
    startPaletteFade(FirePalette, FirePalette);
    uploadPalette();
    EXPECT_EQ(entry(headless::dac(), 191), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(entry(headless::dac(), 95), (std::array<int, 3>{0, 32, 0}));
}

}  // namespace
}  // namespace demo
