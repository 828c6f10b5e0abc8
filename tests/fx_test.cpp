// The font and text drawer, the spark and fire effects, and the text scenes
// that put them on screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "assets/embedded.h"
#include "base/clock.h"
#include "base/memory.h"
#include "content/random.h"
#include "fx/overlay.h"
#include "fx/text.h"
#include "hosts/headless/headless.h"
#include "palette/palette.h"
#include "runtime/startup.h"
#include "scenes/scenes.h"
#include "warp/warp.h"

namespace demo {
namespace {

constexpr uint32_t Block = 65536;

class Fx : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        headless::configure({});
        ASSERT_TRUE(buildStartupData());
    }
    void SetUp() override {
        timeStep = 1;
        musicOrder = musicRow = 0;
        randomState = 0xFEAB;
        std::memset(FrameBuffer, 0, Block);
        std::memset(OverlayBuffer, 0, Block);
        std::memset(OverlayBackBuffer, 0, Block);
    }
    static const uint8_t* text(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
    static bool ink(unsigned char c, int row, int column) { return FontData[16 * c + row] & (0x80 >> column); }
};

// The generator's next state, computed here independently of the engine.
uint16_t advance(uint16_t s) {
    uint16_t rotated = static_cast<uint16_t>((s >> 3) | (s << 13));
    return static_cast<uint16_t>((rotated ^ 0x7396u) + 0x3737u);
}

// ---- The font and the lines ----

TEST_F(Fx, TextLinesAreTheTenLinesInOrder) {
    struct Row {
        const char* text;
        int width;  // drawn width in pixels, 14n + 2
    };
    constexpr Row Lines[10] = {
        {"Are you tolerant?", 240},
        {"to EVERY human?", 212},
        {"are you really FREE?", 282},
        {"think about it", 198},
        {"Mirto", 72},
        {"Zendrafol", 128},
        {"Ludrin", 86},
        {"Pestravo", 114},
        {"Tramolundevisca", 212},
        {"Korvel", 86},
    };
    ASSERT_EQ(TextLinesSize, 125u);
    std::string all;
    for (int n = 1; n <= 10; ++n) {
        const char* line = reinterpret_cast<const char*>(textLine(n));
        EXPECT_STREQ(line, Lines[n - 1].text) << "line " << n;
        EXPECT_EQ(14 * static_cast<int>(std::strlen(line)) + 2, Lines[n - 1].width);
        all += line;
        all += '\0';
    }
    EXPECT_EQ(all.size(), 125u);
    EXPECT_EQ(std::memcmp(all.data(), TextLines, 125), 0);
}

TEST_F(Fx, FontHasInkOnlyInItsLettersBelowRowZero) {
    ASSERT_EQ(FontDataSize, 4096u);
    for (int c = 0; c < 256; ++c) {
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '9' || c == '?';
        int inkRows = 0;
        for (int r = 0; r < 16; ++r) inkRows += FontData[16 * c + r] != 0;
        EXPECT_EQ(FontData[16 * c], 0) << "row 0 of glyph " << c;
        if (letter) {
            EXPECT_GE(inkRows, 6) << "glyph '" << static_cast<char>(c) << "' is too thin";
        } else {
            EXPECT_EQ(inkRows, 0) << "glyph " << c << " must be blank";
        }
    }
}

// ---- drawText ----

TEST_F(Fx, FirstMessageFillsItsCellsWithDoubledGlyphs) {
    const uint32_t position = 76 * 320 + 24;
    const char* line = "Are you tolerant?";
    std::memset(FrameBuffer, 7, Block);
    drawText(text(line), position);

    // Every pixel of the frame: ink exactly where a doubled glyph bit of some
    // character lies over it (glyph i starts 14 pixels after glyph i-1, so
    // font column 7 of one shares pixels with column 0 of the next).
    int inkPixels = 0, minX = 320, maxX = -1, minY = 200, maxY = -1;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            bool expected = false;
            int row = (y - 76) / 2;
            if (y >= 76 && row < 16)
                for (int i = 0; line[i]; ++i) {
                    int dx = x - 24 - 14 * i;
                    if (dx >= 0 && dx < 16 && ink(line[i], row, dx / 2)) expected = true;
                }
            uint8_t v = FrameBuffer[y * 320 + x];
            ASSERT_EQ(v, expected ? textColour : 7) << "pixel " << x << "," << y;
            if (expected) {
                ++inkPixels;
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
        }
    // All ink inside the glyph cells: columns 24..263, rows 76..107.
    EXPECT_GT(inkPixels, 1000);
    EXPECT_GE(minX, 24);
    EXPECT_LE(maxX, 263);
    EXPECT_GE(minY, 76);
    EXPECT_LE(maxY, 107);
    // Nothing beyond the image was touched.
    for (uint32_t i = 64000; i < Block; ++i) ASSERT_EQ(FrameBuffer[i], 7);
}

TEST_F(Fx, GlyphPixelsAreTwoByTwoBlocksAndGlyphsAdvanceFourteen) {
    // 'T' row 2 is ink in font columns 0..5: frame rows 4 and 5, columns 0..11.
    drawText(text("T"), 0);
    for (int x = 0; x < 16; ++x)
        for (int y : {4, 5}) EXPECT_EQ(FrameBuffer[y * 320 + x], x < 12 ? textColour : 0) << x << "," << y;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 16; x += 2) {
            uint8_t* p = FrameBuffer + (y & ~1) * 320 + x;
            EXPECT_TRUE(p[0] == p[1] && p[0] == p[320] && p[0] == p[321]) << x << "," << y;
        }

    // "MW" is "M" at p and "W" at p + 14 merged; " W" is "W" at p + 14; two
    // spaces advance 28 pixels and draw nothing.
    std::vector<uint8_t> pair(Block), single(Block);
    std::memset(FrameBuffer, 0, Block);
    drawText(text("MW"), 40 * 320 + 10);
    pair.assign(FrameBuffer, FrameBuffer + Block);
    std::memset(FrameBuffer, 0, Block);
    drawText(text("M"), 40 * 320 + 10);
    drawText(text("  W"), 40 * 320 + 10 - 14);
    single.assign(FrameBuffer, FrameBuffer + Block);
    EXPECT_EQ(pair, single);

    std::memset(FrameBuffer, 0, Block);
    drawText(text(""), 0);
    drawText(text("   "), 100 * 320);
    for (uint32_t i = 0; i < Block; ++i) ASSERT_EQ(FrameBuffer[i], 0);
}

TEST_F(Fx, TextPastTheImageIsDroppedNotWritten) {
    std::memset(FrameBuffer, 7, Block);
    drawText(text("Korvel"), 190 * 320 + 10);  // rows 190..221: the lower 22 rows fall off
    for (uint32_t i = 64000; i < Block; ++i) ASSERT_EQ(FrameBuffer[i], 7) << i;
    int drawn = 0;
    for (uint32_t i = 190 * 320; i < 64000; ++i) drawn += FrameBuffer[i] == textColour;
    EXPECT_GT(drawn, 0);
}

// ---- Sparks ----

TEST_F(Fx, SparkSkipsStatesNearTheTextureEnds) {
    // From 0xAACD the next state 0xFE06 lies on row 254 and is drawn again;
    // the one after, 0xE38D, takes the spark.
    randomState = 0xAACD;
    addSpark();
    EXPECT_EQ(randomState, 0xE38D);
    for (uint32_t i = 0; i < Block; ++i) ASSERT_EQ(OverlayBackBuffer[i], i == 0xE38D ? sparkValue : 0) << i;

    // From every state the spark lands strictly between 0x200 and 0xFE00.
    for (uint32_t s = 0; s < Block; ++s) {
        randomState = static_cast<uint16_t>(s);
        addSpark();
        ASSERT_GT(randomState, 0x200);
        ASSERT_LT(randomState, 0xFE00);
        OverlayBackBuffer[randomState] = 0;
    }
}

TEST_F(Fx, SparksFollowTimeStepTwoPerStep) {
    struct Case {
        int32_t timeStep;
        int sparks;
    };
    for (Case c : {Case{3, 6}, Case{1, 2}, Case{0, 0}, Case{-5, 0}}) {
        SCOPED_TRACE(c.timeStep);
        SetUp();
        timeStep = c.timeStep;
        uint16_t expected = randomState;
        for (int n = 0; n < c.sparks; ++n) {
            do expected = advance(expected);
            while (expected <= 0x200 || expected >= 0xFE00);
        }
        uint8_t* back = OverlayBackBuffer;
        uint8_t* spare = OverlayBuffer;
        stepSparks();
        EXPECT_EQ(randomState, expected);
        // The blur ran and the blocks were exchanged, sparks or not.
        EXPECT_EQ(OverlayBackBuffer, spare);
        EXPECT_EQ(OverlayBuffer, back);
        int lit = 0;
        for (uint32_t i = 0; i < Block; ++i) lit += OverlayBackBuffer[i] != 0;
        EXPECT_EQ(lit > 0, c.sparks > 0);
        EXPECT_LE(lit, 4 * c.sparks);
    }
}

TEST_F(Fx, LoneSparkBlursIntoFourTexelsUpAndLeft) {
    timeStep = 0;
    // Middle, column 0 (its left neighbour is column 255 of the row above),
    // and the first and last offsets a spark can take.
    for (uint32_t p : {0x8080u, 0x4000u, 0x201u, 0xFDFFu}) {
        SCOPED_TRACE(p);
        SetUp();
        timeStep = 0;
        OverlayBackBuffer[p] = sparkValue;
        stepSparks();
        for (uint32_t i = 0; i < Block; ++i) {
            bool near = i == p - 257 || i == p - 256 || i == p - 1 || i == p;
            ASSERT_EQ(OverlayBackBuffer[i], near ? 50 : 0) << i;
        }
    }
}

TEST_F(Fx, BlurTruncatesAndKeepsTheOuterRowsOfTheSpare) {
    // A texel of 3 alone fades out in one pass.
    OverlayBackBuffer[0x7777] = 3;
    blurIntoOverlay();
    for (uint32_t i = 256; i < 0xFE00; ++i) ASSERT_EQ(OverlayBuffer[i], 0) << i;

    // Rows 0, 254 and 255 of the destination are never written.
    std::memset(OverlayBuffer, 0xAB, Block);
    blurIntoOverlay();
    for (uint32_t i = 0; i < Block; ++i) {
        uint32_t row = i >> 8;
        ASSERT_EQ(OverlayBuffer[i], (row == 0 || row >= 254) ? 0xAB : 0) << i;
    }

    // Cleared blocks stay cleared through a step without sparks.
    clearOverlay();
    std::memset(OverlayBackBuffer, 0, Block);
    timeStep = 0;
    stepSparks();
    for (uint32_t i = 0; i < Block; ++i) ASSERT_EQ(OverlayBackBuffer[i] | OverlayBuffer[i], 0) << i;
}

// ---- Fire ----

TEST_F(Fx, FireFeedsRow253AndBlursItWithTheEmptyRowBelow) {
    uint16_t s = randomState;
    uint8_t fed[257] = {};
    for (int i = 0; i < 256; ++i) fed[i] = static_cast<uint8_t>(s = advance(s));
    stepFire();
    EXPECT_EQ(randomState, s);
    for (int i = 0; i < 256; ++i) {
        // Row 253 averages the fed row with row 254 (0); row 252 sees the
        // fed row below an empty one. Column 255's right neighbour is
        // column 0 of the next row (row 254 for row 253, 0).
        int right = i < 255 ? fed[i + 1] : 0;
        EXPECT_EQ(OverlayBackBuffer[0xFD00 + i], (fed[i] + right) >> 2) << i;
        EXPECT_EQ(OverlayBackBuffer[0xFC00 + i], (fed[i] + (i < 255 ? fed[i + 1] : fed[0])) >> 2) << i;
    }

    // However long it burns, row 253 stays at most 127 and rows 0, 254 and
    // 255 stay empty.
    for (int frame = 0; frame < 200; ++frame) stepFire();
    int flame = 0;
    for (uint32_t i = 0; i < Block; ++i) {
        uint32_t row = i >> 8;
        if (row == 0 || row >= 254) {
            ASSERT_EQ(OverlayBackBuffer[i], 0) << i;
        }
        if (row == 253) {
            ASSERT_LE(OverlayBackBuffer[i], 127) << i;
        }
        flame += row < 250 && OverlayBackBuffer[i] != 0;
    }
    EXPECT_GT(flame, 0) << "the fire never rose";
}

// ---- The text scenes ----

// A frame drawn by `frame` with the effect blocks empty and timeStep 0: the
// spark texture stays black, so only the text remains.
class TextScenes : public Fx {
protected:
    std::vector<uint8_t> sceneFrame(void (*enter)(), void (*frame)(), uint8_t order, uint8_t row) {
        enter();
        timeStep = 0;
        musicOrder = order;
        musicRow = row;
        std::memset(FrameBuffer, 7, 64000);
        frame();
        return {FrameBuffer, FrameBuffer + 64000};
    }
    static std::vector<uint8_t> lineAlone(int line, uint32_t offset) {
        std::vector<uint8_t> saved(FrameBuffer, FrameBuffer + 64000);
        std::memset(FrameBuffer, 0, 64000);
        if (line) drawText(textLine(line), offset);
        std::vector<uint8_t> out(FrameBuffer, FrameBuffer + 64000);
        std::memcpy(FrameBuffer, saved.data(), 64000);
        return out;
    }
};

TEST_F(TextScenes, MessagesPickTheirLineByOrderAndRow) {
    struct Case {
        uint8_t order, row;
        int line;
        uint32_t offset;
    };
    constexpr Case Cases[] = {
        {8, 0, 1, 24344},  {8, 32, 1, 24344}, {8, 33, 2, 10293}, {8, 63, 2, 10293}, {9, 0, 3, 16013},
        {9, 32, 3, 16013}, {9, 33, 4, 14763}, {9, 63, 4, 14763}, {10, 5, 3, 16013}, {7, 40, 4, 14763},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(testing::Message() << "order " << int(c.order) << " row " << int(c.row));
        EXPECT_EQ(sceneFrame(enterMessages, frameMessages, c.order, c.row), lineAlone(c.line, c.offset));
    }
}

TEST_F(TextScenes, CreditsShowEachNameForTwoRows) {
    struct Name {
        uint8_t row;
        int line;
        uint32_t offset;
    };
    constexpr Name Names[] = {{32, 5, 16130}, {40, 6, 22460}, {48, 7, 28910}, {56, 8, 22550}};
    for (int row = 0; row < 64; ++row) {
        SCOPED_TRACE(row);
        int line = 0;
        uint32_t offset = 0;
        for (const Name& n : Names)
            if (row == n.row || row == n.row + 1) line = n.line, offset = n.offset;
        EXPECT_EQ(sceneFrame(enterCredits, frameCredits, 21, static_cast<uint8_t>(row)), lineAlone(line, offset));
    }
}

TEST_F(TextScenes, EnterOperationsClearBothEffectBlocksWhereverTheyAre) {
    // The glow filter may have exchanged OverlayBuffer with the frame block.
    std::swap(FrameBuffer, OverlayBuffer);
    for (void (*enter)() : {enterMessages, enterCredits, enterNoiseWarp}) {
        std::memset(FrameBuffer, 9, Block);
        std::memset(OverlayBuffer, 9, Block);
        std::memset(OverlayBackBuffer, 9, Block);
        enter();
        for (uint32_t i = 0; i < Block; ++i) ASSERT_EQ(OverlayBuffer[i] | OverlayBackBuffer[i], 0) << i;
        // Only the credits start from a cleared frame.
        EXPECT_EQ(FrameBuffer[1234], enter == enterCredits ? 0 : 9);
    }
    std::swap(FrameBuffer, OverlayBuffer);
}

TEST_F(TextScenes, CreditsUploadSpectrumAndNeverStepTheFade) {
    enterCredits();
    for (int i = 0; i < 768; ++i) ASSERT_EQ(headless::dac()[i], SpectrumPalette[i] & 63) << i;
    std::vector<uint16_t> fader(FaderCurrent, FaderCurrent + 768);
    timeStep = 2;
    musicOrder = 21;
    for (int f = 0; f < 10; ++f) frameCredits();
    EXPECT_EQ(std::vector<uint16_t>(FaderCurrent, FaderCurrent + 768), fader);
    EXPECT_EQ(FaderStepsLeft, 255);
}

TEST_F(TextScenes, ClosingTitleGoesOverTheLastCreditsFrame) {
    // The last credits frame showed "Pestravo"; the title and signature are
    // added over it and nothing else changes.
    timeStep = 1;
    enterCredits();
    musicOrder = 21;
    for (int f = 0; f < 30; ++f) frameCredits();
    musicRow = 57;
    frameCredits();
    std::vector<uint8_t> before(FrameBuffer, FrameBuffer + 64000);
    std::vector<uint8_t> title = lineAlone(9, 32055), signature = lineAlone(10, 16115);
    std::vector<uint8_t> pestravo = lineAlone(8, 22550);

    enterClosing();
    EXPECT_EQ(FaderStepsLeft, 255);
    drawClosingTitle();
    for (uint32_t i = 0; i < 64000; ++i) {
        uint8_t expected = (title[i] | signature[i] | pestravo[i]) ? textColour : before[i];
        ASSERT_EQ(FrameBuffer[i], expected) << i;
    }

    // The fade reaches black and the picture is left alone.
    std::vector<uint8_t> closing(FrameBuffer, FrameBuffer + 64000);
    timeStep = 255;
    stepPaletteFade();
    for (int i = 0; i < 768; ++i) ASSERT_EQ(headless::dac()[i], 0) << i;
    EXPECT_EQ(std::vector<uint8_t>(FrameBuffer, FrameBuffer + 64000), closing);
}

TEST_F(TextScenes, SqueezeWarpShowsTheFractalWhileTheFireBurnsBehind) {
    enterNoiseWarp();
    timeSin = 0.3f;
    timeCos = 0.95f;
    timeStep = 1;
    uint16_t before = randomState;
    frameNoiseWarp();
    // The picture is FractalTexture through the squeeze field...
    std::vector<uint8_t> shown(FrameBuffer, FrameBuffer + 64000);
    warpFieldSqueeze();
    expandWarpGrid();
    remapTexture(FractalTexture);
    EXPECT_EQ(shown, std::vector<uint8_t>(FrameBuffer, FrameBuffer + 64000));
    // ...while one fire step drew its 256 random bytes and lit row 253.
    uint16_t s = before;
    for (int i = 0; i < 256; ++i) s = advance(s);
    EXPECT_EQ(randomState, s);
    int lit = 0;
    for (int i = 0; i < 256; ++i) lit += OverlayBackBuffer[0xFD00 + i] != 0;
    EXPECT_GT(lit, 128);
    // The fade runs from SunsetPalette towards SpectrumPalette.
    EXPECT_EQ(FaderStepsLeft, 254);
}

}  // namespace
}  // namespace demo
