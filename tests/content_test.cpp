// Procedural content: the random generator, the fractal texture and its
// passes, the circle texture and the light map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/memory.h"
#include "content/fractal.h"
#include "content/random.h"
#include "content/textures.h"
#include "hosts/headless/headless.h"

namespace demo {
namespace {

class ContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::configure({});
        ASSERT_TRUE(allocateMemoryPlan());
    }
    static uint8_t field(int x, int y) { return FractalField[y * 256 + x]; }
};

TEST_F(ContentTest, GeneratorStatesFromTheSeed) {
    randomState = 0;
    EXPECT_EQ(nextRandom(), 0xAACD);
    EXPECT_EQ(nextRandom(), 0xFE06);
    EXPECT_EQ(nextRandom(), 0xE38D);
    EXPECT_EQ(randomState, 0xE38D);
    // The addition wraps at 65536: 0xFFFF rotates to 0xFFFF, ^0x7396 = 0x8C69.
    randomState = 0xFFFF;
    EXPECT_EQ(nextRandom(), static_cast<uint16_t>(0x8C69 + 0x3737));
}

TEST_F(ContentTest, FractalUsesExactly65279DrawsFromTheSeed) {
    randomState = 0x1234;  // whatever ran before, the build starts from 0
    buildFractalTexture();
    EXPECT_EQ(randomState, 0xFEAB);
    randomState = 0;
    for (int n = 0; n < 65279; ++n) nextRandom();
    EXPECT_EQ(randomState, 0xFEAB);
}

TEST_F(ContentTest, FractalCornersAndTextureRange) {
    buildFractalTexture();
    for (auto [x, y] : {std::pair{0, 0}, {255, 0}, {0, 255}, {255, 255}}) {
        EXPECT_EQ(field(x, y), 205);
        EXPECT_EQ(FractalTexture[y * 256 + x], 230);
    }
    int low = 255, high = 0;
    for (int n = 0; n < 65536; ++n) {
        ASSERT_EQ(FractalTexture[n], (FractalField[n] >> 1) + 128) << n;
        low = std::min<int>(low, FractalTexture[n]);
        high = std::max<int>(high, FractalTexture[n]);
    }
    // A cloud, not a constant: the texture uses much of its range.
    EXPECT_GE(low, 128);
    EXPECT_LT(low, 160);
    EXPECT_GT(high, 220);
}

TEST_F(ContentTest, TopEdgePassFirstValue) {
    std::memset(FractalField, 0, 65536);
    randomState = 0;
    const uint8_t corner = static_cast<uint8_t>(nextRandom());
    FractalField[0] = FractalField[255] = corner;
    subdivideTopEdge(0, 255);
    // r = 0x06 with the span 255 acting as -1: d = floor(-6 / 256) = -1.
    EXPECT_EQ(field(127, 0), 204);
    // Every point strictly between the ends is set once: 254 draws.
    const uint16_t after = randomState;
    randomState = 0;
    for (int n = 0; n < 1 + 254; ++n) nextRandom();
    EXPECT_EQ(after, randomState);
    for (int x = 0; x < 256; ++x) EXPECT_EQ(field(x, 1), 0) << x;  // row 0 only
    EXPECT_EQ(field(0, 0), 205);
    EXPECT_EQ(field(255, 0), 205);
}

TEST_F(ContentTest, FractalTilesAlmostSeamlessly) {
    buildFractalTexture();
    // The square pass rewrites a few texels of row 0 and column 0 (centres of
    // one-texel-wide rectangles), so their copies differ a little.
    int rowDiffs = 0, columnDiffs = 0, worst = 0;
    for (int t = 0; t < 255; ++t) {
        int dr = static_cast<int8_t>(static_cast<uint8_t>(field(t, 0) - field(t, 255)));
        int dc = static_cast<int8_t>(static_cast<uint8_t>(field(0, t) - field(255, t)));
        rowDiffs += dr != 0;
        columnDiffs += dc != 0;
        worst = std::max({worst, std::abs(dr), std::abs(dc)});
    }
    EXPECT_GT(rowDiffs, 50);
    EXPECT_LT(rowDiffs, 200);
    EXPECT_GT(columnDiffs, 50);
    EXPECT_LT(columnDiffs, 200);
    EXPECT_LE(worst, 5);
}

TEST_F(ContentTest, FractalIsReproducibleAndDependsOnEarlierDraws) {
    buildFractalTexture();
    std::vector<uint8_t> first(FractalTexture, FractalTexture + 65536);
    buildFractalTexture();
    EXPECT_EQ(0, std::memcmp(first.data(), FractalTexture, 65536));
    // One draw by another user first: a different field almost everywhere.
    randomState = 0;
    nextRandom();
    generateFractalField();
    int same = 0;
    for (int n = 0; n < 65536; ++n) same += ((FractalField[n] >> 1) + 128) == first[n];
    EXPECT_LT(same, 65536 / 8);
}

TEST_F(ContentTest, CircleTextureDiscs) {
    buildCircleTexture();
    int counts[256] = {};
    for (int n = 0; n < 65536; ++n) ++counts[CircleTexture[n]];
    const int expected[6] = {60323, 2053, 749, 349, 749, 1313};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(counts[k], expected[k]) << "value " << k;
    auto at = [](int x, int y) { return CircleTexture[(y + 128) * 256 + (x + 128)]; };
    struct Case {
        int x, y;
        uint8_t value;
        const char* what;
    };
    const Case cases[] = {
        {50, -40, 1, "disc 1 centre, texel (178, 88)"},
        {-128, -128, 0, "texel (0, 0)"},
        {75, -40, 1, "distance 25"},
        {76, -40, 0, "distance 26"},
        {75, -35, 1, "squared distance 650"},
        {63, -18, 0, "squared distance 653"},
        {20, 0, 2, "disc 2 centre"},
        {-40, 20, 3, "disc 3 centre"},
        {-70, -50, 4, "disc 4 centre"},
        {-100, -10, 5, "disc 5 centre"},
        {-80, -10, 5, "disc 5 rim"},
        {-79, -10, 0, "just outside disc 5"},
    };
    for (const Case& c : cases) EXPECT_EQ(at(c.x, c.y), c.value) << c.what;
}

TEST_F(ContentTest, LightMapProfile) {
    buildLightMap();
    auto at = [](int u, int v) { return LightMap[v * 256 + u]; };
    EXPECT_EQ(at(128, 128), 62);
    EXPECT_EQ(at(129, 128), 52);
    EXPECT_EQ(at(138, 128), 41);
    EXPECT_EQ(at(228, 128), 12);
    EXPECT_EQ(at(0, 0), 0);
    int high = 0;
    for (int n = 0; n < 65536; ++n) high = std::max<int>(high, LightMap[n]);
    EXPECT_EQ(high, 62);
    // Mirror symmetric in centred coordinates (column and row 0 have no mirror).
    for (int y = -127; y < 128; ++y)
        for (int x = -127; x < 128; ++x) {
            const uint8_t l = at(x + 128, y + 128);
            ASSERT_EQ(l, at(-x + 128, y + 128)) << x << "," << y;
            ASSERT_EQ(l, at(x + 128, -y + 128)) << x << "," << y;
        }
    // Zero from a distance of about 138.8 on: lit up to 138, dark from 139.
    for (int y = -128; y < 128; ++y)
        for (int x = -128; x < 128; ++x) {
            const int d2 = x * x + y * y;
            if (d2 <= 138 * 138) {
                ASSERT_GT(at(x + 128, y + 128), 0) << x << "," << y;
            } else if (d2 >= 139 * 139) {
                ASSERT_EQ(at(x + 128, y + 128), 0) << x << "," << y;
            }
        }
}

}  // namespace
}  // namespace demo
