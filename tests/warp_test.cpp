// The warp engine: grid expansion (wrap-around, truncation, steps, the far
// row and column), the fast paths against the plain ones, the remap, the
// five fields' check values, and the interludes built on them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "base/clock.h"
#include "base/codepath.h"
#include "base/memory.h"
#include "hosts/headless/headless.h"
#include "palette/palette.h"
#include "runtime/startup.h"
#include "scenes/scenes.h"
#include "warp/warp.h"

namespace demo {
namespace {

class WarpTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::configure({});
        ASSERT_TRUE(allocateMemoryPlan());
        std::memset(WarpGrid, 0, WarpGridBytes);
    }
    static void setPoint(int i, int j, uint8_t u, uint8_t v) {
        WarpGrid[2 * (41 * j + i)] = u;
        WarpGrid[2 * (41 * j + i) + 1] = v;
    }
    static uint8_t u(int x, int y) { return static_cast<uint8_t>(WarpMap[y * 320 + x]); }
    static uint8_t v(int x, int y) { return static_cast<uint8_t>(WarpMap[y * 320 + x] >> 8); }
    static void randomGrid(std::mt19937& rng) {
        for (int n = 0; n < WarpGridBytes; ++n) WarpGrid[n] = static_cast<uint8_t>(rng());
    }
    // Runs both expanders and checks that they agree.
    static void expandBoth() {
        expandWarpGridPlain();
        std::vector<uint16_t> plain(WarpMap, WarpMap + WarpMapEntries);
        std::memset(WarpMap, 0xA5, WarpMapEntries * 2);
        expandWarpGrid();
        ASSERT_EQ(0, std::memcmp(plain.data(), WarpMap, WarpMapEntries * 2));
    }
};

TEST_F(WarpTest, EqualCornersFillTheCellWithOneOffset) {
    std::mt19937 rng(7);
    randomGrid(rng);
    // Cell (10, 5): corners (10,5) (11,5) (10,6) (11,6).
    for (auto [i, j] : {std::pair{10, 5}, {11, 5}, {10, 6}, {11, 6}}) setPoint(i, j, 37, 201);
    expandBoth();
    for (int y = 40; y < 48; ++y)
        for (int x = 80; x < 88; ++x) EXPECT_EQ(WarpMap[y * 320 + x], 201 * 256 + 37) << x << "," << y;
}

// Left corners on column i = 0, right corners on i = 1, the same on rows j = 0
// and 1, so every pixel row of cell (0, 0) is the same run.
TEST_F(WarpTest, RowsTakeTheShortWayAndTruncate) {
    struct Case {
        uint8_t left, right;
        uint8_t expected[8];
        const char* what;
    };
    const Case cases[] = {
        {250, 2, {250, 251, 252, 253, 254, 255, 0, 1}, "upward through 255/0"},
        {2, 250, {2, 1, 0, 255, 254, 253, 252, 251}, "downward through 0/255"},
        {0, 128, {0, 240, 224, 208, 192, 176, 160, 144}, "a difference of 128 goes down"},
        {0, 7, {0, 0, 1, 2, 3, 4, 5, 6}, "truncated, s = 224"},
        {7, 0, {7, 6, 5, 4, 3, 2, 1, 0}, "truncated downward, s = -224"},
        {0, 127, {0, 15, 31, 47, 63, 79, 95, 111}, "the largest upward difference"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setPoint(0, 0, c.left, c.right);
        setPoint(0, 1, c.left, c.right);
        setPoint(1, 0, c.right, c.left);
        setPoint(1, 1, c.right, c.left);
        expandBoth();
        for (int y = 0; y < 8; ++y)
            for (int k = 0; k < 8; ++k) {
                EXPECT_EQ(u(k, y), c.expected[k]) << "pixel " << k << " row " << y;
                // v runs the other way; the entry's components do not mix.
                EXPECT_EQ(v(7 - k, y), v(7 - k, 0));
            }
        // The next cell starts from its own corner again.
        EXPECT_EQ(u(8, 0), c.right);
    }
}

TEST_F(WarpTest, EdgesTakeTheShortWayDown) {
    // Column of points i = 0 and 1: v goes 0 -> 128 -> 128 down rows j = 0..2.
    for (int i = 0; i < 2; ++i) {
        setPoint(i, 0, 9, 0);
        setPoint(i, 1, 9, 128);
        setPoint(i, 2, 9, 128);
    }
    expandBoth();
    const uint8_t expected[9] = {0, 240, 224, 208, 192, 176, 160, 144, 128};
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(v(x, y), expected[y]) << x << "," << y;
            EXPECT_EQ(u(x, y), 9);
        }
}

TEST_F(WarpTest, ASmallNegativeStepReadsDownward) {
    // Right edge goes 0 -> 255 (-1): on row 1 R = 0xFFE0, just below 256, while
    // L stays 0, so the row step is negative and pixels 1..7 read 255.
    setPoint(1, 1, 255, 0);
    expandBoth();
    for (int k = 0; k < 8; ++k) EXPECT_EQ(u(k, 0), 0);
    EXPECT_EQ(u(0, 1), 0);
    for (int k = 1; k < 8; ++k) EXPECT_EQ(u(k, 1), 255) << k;
    // After eight rows the edges end exactly on the next corners.
    EXPECT_EQ(u(8, 8), 255);
    EXPECT_EQ(u(7, 7), 255);
}

TEST_F(WarpTest, FarRowAndColumnOnlyReachTheLastCells) {
    std::mt19937 rng(11);
    randomGrid(rng);
    expandBoth();
    std::vector<uint16_t> before(WarpMap, WarpMap + WarpMapEntries);
    for (int i = 0; i < 41; ++i) setPoint(i, 25, static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()));
    for (int j = 0; j < 26; ++j) setPoint(40, j, static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()));
    expandBoth();
    int changedLast = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            if (y < 192 && x < 312) EXPECT_EQ(WarpMap[y * 320 + x], before[y * 320 + x]) << x << "," << y;
            else changedLast += WarpMap[y * 320 + x] != before[y * 320 + x];
        }
    EXPECT_GT(changedLast, 0);
    // The corner points themselves still land on the first pixel of their cells.
    EXPECT_EQ(WarpMap[192 * 320 + 312], WarpGrid[2 * (41 * 24 + 39)] | WarpGrid[2 * (41 * 24 + 39) + 1] << 8);
}

TEST_F(WarpTest, FastExpansionMatchesThePlainOneOnRandomGrids) {
    std::mt19937 rng(2024);
    for (int n = 0; n < 200; ++n) {
        randomGrid(rng);
        // Some grids made only of extreme neighbours: steps of exactly 128 and
        // of +-127 everywhere.
        if (n % 4 == 1)
            for (int k = 0; k < WarpGridBytes; ++k) WarpGrid[k] = static_cast<uint8_t>((rng() & 1) * 128 + (rng() % 3));
        expandBoth();
        if (HasFatalFailure()) return;
    }
}

TEST_F(WarpTest, RemapShowsTheTextureThroughTheMap) {
    std::mt19937 rng(5);
    std::vector<uint8_t> texture(65536);
    for (auto& t : texture) t = static_cast<uint8_t>(rng());
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) WarpMap[y * 320 + x] = static_cast<uint16_t>(y * 256 + (x & 255));
    remapTexture(texture.data());
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(FrameBuffer[y * 320 + x], texture[y * 256 + (x & 255)]);
    // Columns 0..63 repeat at x = 256..319.
    EXPECT_EQ(0, std::memcmp(FrameBuffer + 256, FrameBuffer, 64));

    // Arbitrary offsets, including 0 and 65535: fast and plain agree, and the
    // bytes past the image are not touched.
    for (int i = 0; i < WarpMapEntries; ++i) WarpMap[i] = static_cast<uint16_t>(rng());
    WarpMap[0] = 0;
    WarpMap[63999] = 65535;
    std::memset(FrameBuffer, 0x5A, 65536);
    remapTexturePlain(texture.data());
    std::vector<uint8_t> plain(FrameBuffer, FrameBuffer + 65536);
    std::memset(FrameBuffer, 0x5A, 65536);
    remapTexture(texture.data());
    EXPECT_EQ(0, std::memcmp(plain.data(), FrameBuffer, 65536));
    EXPECT_EQ(FrameBuffer[63999], texture[65535]);
    EXPECT_EQ(FrameBuffer[64000], 0x5A);
}

// ---- warp fields ----

using Field = void (*)();
struct Point {
    int i, j;
    uint8_t u, v;
};
struct FieldCase {
    const char* name;
    Field field;
    float sin, cos;
    Point points[3];  // first point, point (20, 13), last point
};

const FieldCase FieldCases[] = {
    {"cloth", warpFieldCloth, 0, 1, {{0, 0, 162, 193}, {20, 13, 85, 124}, {40, 25, 90, 75}}},
    {"vortex", warpFieldVortex, 0, 1, {{0, 0, 121, 112}, {20, 13, 88, 148}, {40, 25, 41, 227}}},
    {"ripple", warpFieldRipple, 0, 1, {{0, 0, 23, 23}, {20, 13, 95, 90}, {40, 25, 205, 183}}},
    {"squeeze", warpFieldSqueeze, 0, 1, {{0, 0, 148, 30}, {20, 13, 0, 200}, {40, 25, 108, 228}}},
    {"tangle", warpFieldTangle, 0, 1, {{0, 0, 166, 120}, {20, 13, 126, 145}, {40, 25, 150, 247}}},
    {"squeeze s=1 c=0", warpFieldSqueeze, 1, 0, {{0, 0, 0, 158}, {20, 13, 0, 72}, {40, 25, 0, 100}}},
};

TEST_F(WarpTest, FieldCheckValues) {
    for (const FieldCase& c : FieldCases) {
        SCOPED_TRACE(c.name);
        timeSin = c.sin;
        timeCos = c.cos;
        std::memset(WarpGrid, 0xEE, WarpGridBytes);
        c.field();
        for (const Point& p : c.points) {
            EXPECT_EQ(WarpGrid[2 * (41 * p.j + p.i)], p.u) << "u at " << p.i << "," << p.j;
            EXPECT_EQ(WarpGrid[2 * (41 * p.j + p.i) + 1], p.v) << "v at " << p.i << "," << p.j;
        }
    }
}

TEST_F(WarpTest, FieldSpecialClockSettings) {
    timeSin = 1;
    timeCos = 0;
    warpFieldSqueeze();  // c = 0: every u is 0
    for (int n = 0; n < WarpGridBytes; n += 2) EXPECT_EQ(WarpGrid[n], 0) << n / 2;
    warpFieldVortex();  // point (20, 13) is x = 0, y = 4: u = 0 exactly
    EXPECT_EQ(WarpGrid[2 * (41 * 13 + 20)], 0);
}

TEST_F(WarpTest, FieldsAreDeterministicAndWriteEveryPoint) {
    const Field fields[] = {warpFieldCloth, warpFieldVortex, warpFieldRipple, warpFieldSqueeze, warpFieldTangle};
    timeSin = 0.3f;
    timeCos = -0.95393920f;
    for (Field f : fields) {
        std::memset(WarpGrid, 0x00, WarpGridBytes);
        f();
        std::vector<uint8_t> first(WarpGrid, WarpGrid + WarpGridBytes);
        std::memset(WarpGrid, 0xFF, WarpGridBytes);
        f();
        EXPECT_EQ(0, std::memcmp(first.data(), WarpGrid, WarpGridBytes));
    }
}

// Every fast path against the plain reference, byte for byte, over the
// clock settings the demo produces (timerTicks through the clock's own
// formula: successive frames and random timer values) and over arbitrary
// (timeSin, timeCos) pairs including 0 and +-1. WARP_FIELD_SETTINGS=N runs N
// settings instead of the default (a longer check before changing the trig).
TEST_F(WarpTest, FastFieldsMatchThePlainOnes) {
    struct Pair {
        const char* name;
        Field fast, plain;
    };
    const Pair fields[] = {
        {"cloth", warpFieldCloth, warpFieldClothPlain},    {"vortex", warpFieldVortex, warpFieldVortexPlain},
        {"ripple", warpFieldRipple, warpFieldRipplePlain}, {"squeeze", warpFieldSqueeze, warpFieldSqueezePlain},
        {"tangle", warpFieldTangle, warpFieldTanglePlain},
    };
    int settings = 1500;
    if (const char* n = std::getenv("WARP_FIELD_SETTINGS")) settings = std::max(1, std::atoi(n));

    std::mt19937 rng(31337);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float specials[] = {0.0f, 1.0f, -1.0f, 0.5f, -0.5f};
    auto clockAt = [](int32_t ticks) {
        const long double angle = static_cast<long double>(ticks) * static_cast<long double>(TimeAngleScale);
        timeSin = static_cast<float>(std::sin(angle));
        timeCos = static_cast<float>(std::cos(angle));
    };

    const CodePath before = codePath();
    std::vector<CodePath> paths = {CodePath::Scalar, CodePath::Vector};
    if (codePathSupported(CodePath::Avx2)) paths.push_back(CodePath::Avx2);
    std::vector<uint8_t> plain(WarpGridBytes);
    int mismatches = 0;
    for (int n = 0; n < settings && mismatches < 10; ++n) {
        switch (n % 4) {
        case 0: clockAt(n / 4 * 17045); break;  // one frame at 70 Hz apart, from the start
        case 1: clockAt(static_cast<int32_t>(rng())); break;
        case 2: timeSin = unit(rng), timeCos = unit(rng); break;
        default: timeSin = n % 8 == 3 ? specials[rng() % 5] : unit(rng); timeCos = specials[rng() % 5];
        }
        for (const Pair& f : fields) {
            selectCodePath(CodePath::Plain);
            f.plain();
            std::memcpy(plain.data(), WarpGrid, WarpGridBytes);
            for (CodePath p : paths) {
                selectCodePath(p);
                std::memset(WarpGrid, 0xEE, WarpGridBytes);
                f.fast();
                if (std::memcmp(plain.data(), WarpGrid, WarpGridBytes) != 0) {
                    ++mismatches;
                    int k = 0;
                    while (plain[k] == WarpGrid[k]) ++k;
                    ADD_FAILURE() << f.name << " path " << static_cast<int>(p) << " at timeSin " << timeSin
                                  << " timeCos " << timeCos << ": byte " << k << " is " << int(WarpGrid[k])
                                  << ", plain " << int(plain[k]);
                }
            }
        }
    }
    selectCodePath(before);
}

// ---- interludes ----

class InterludeTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::configure({});
        ASSERT_TRUE(buildStartupData());
        timeSin = 0.6f;
        timeCos = 0.8f;
    }
    // The frame a field gives over a texture, computed by hand.
    static std::vector<uint8_t> expectedFrame(Field field, const uint8_t* texture) {
        field();
        expandWarpGridPlain();
        remapTexturePlain(texture);
        std::vector<uint8_t> frame(FrameBuffer, FrameBuffer + 64000);
        std::memset(FrameBuffer, 0, 64000);
        return frame;
    }
    static bool frameIs(const std::vector<uint8_t>& expected) {
        return std::memcmp(expected.data(), FrameBuffer, 64000) == 0;
    }
};

TEST_F(InterludeTest, StrobeDrawsCircleTextureThroughRipple) {
    auto expected = expectedFrame(warpFieldRipple, CircleTexture);
    std::vector<uint16_t> fader(FaderCurrent, FaderCurrent + 768);
    enterStrobe();
    EXPECT_TRUE(frameIs(expected));
    EXPECT_EQ(0, std::memcmp(fader.data(), FaderCurrent, 768 * 2));  // palette untouched
    // All five discs show in the still picture.
    bool seen[6] = {};
    for (int n = 0; n < 64000; ++n) seen[FrameBuffer[n] % 6] = true;
    for (int k = 0; k < 6; ++k) EXPECT_TRUE(seen[k]) << k;
}

TEST_F(InterludeTest, FadeRedrawsEvenWhenTimeStandsStill) {
    enterFadeWarp();
    EXPECT_EQ(FaderStepsLeft, 255);
    EXPECT_EQ(FaderCurrent[3 * 63], FirePalette[3 * 63] << 8);
    auto expected = expectedFrame(warpFieldTangle, FractalTexture);
    timeStep = 0;
    frameFadeWarp();
    EXPECT_TRUE(frameIs(expected));
    EXPECT_EQ(FaderStepsLeft, 255);
    timeStep = 3;
    frameFadeWarp();
    EXPECT_EQ(FaderStepsLeft, 252);
}

TEST_F(InterludeTest, TwinWarpSwitchesFieldEveryFourRows) {
    enterTwinWarp();
    for (int n = 0; n < 768; ++n) ASSERT_EQ(headless::dac()[n], SunsetPalette[n] & 63) << n;
    auto vortex = expectedFrame(warpFieldVortex, FractalTexture);
    auto squeeze = expectedFrame(warpFieldSqueeze, FractalTexture);
    ASSERT_FALSE(vortex == squeeze);
    timeStep = 1;
    for (int row = 0; row < 64; ++row) {
        musicRow = static_cast<uint8_t>(row);
        frameTwinWarp();
        EXPECT_TRUE(frameIs((row / 4) % 2 ? squeeze : vortex)) << "row " << row;
    }
}

}  // namespace
}  // namespace demo

// ---- tramotool warp / expand ----

namespace demo {
namespace {

std::string tramotool() { return std::string(DEMO_BINARY_DIR) + "/tramotool"; }

int run(const std::string& command) {
    const int status = std::system((command + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> readAll(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    return bytes;
}

TEST(WarpToolTest, WarpThenExpandMatchesTheEngine) {
    if (access(tramotool().c_str(), X_OK) != 0) GTEST_SKIP() << "tramotool not built";
    const std::string dir = std::string(DEMO_BINARY_DIR) + "/warp_tool_test";
    std::filesystem::create_directories(dir);
    ASSERT_EQ(run(tramotool() + " warp vortex 0.6 0.8 " + dir + "/grid"), 0);
    ASSERT_EQ(run(tramotool() + " expand " + dir + "/grid " + dir + "/map"), 0);
    const auto grid = readAll(dir + "/grid");
    const auto map = readAll(dir + "/map");
    ASSERT_EQ(grid.size(), 2132u);
    ASSERT_EQ(map.size(), 128000u);

    headless::configure({});
    ASSERT_TRUE(allocateMemoryPlan());
    timeSin = 0.6f;
    timeCos = 0.8f;
    warpFieldVortex();
    EXPECT_EQ(0, std::memcmp(grid.data(), WarpGrid, 2132));
    expandWarpGridPlain();
    for (int i = 0; i < 64000; ++i) {
        ASSERT_EQ(map[2 * i], WarpMap[i] & 0xFF) << i;
        ASSERT_EQ(map[2 * i + 1], WarpMap[i] >> 8) << i;
    }

    // A grid of the wrong size: exit 2 and no output file.
    std::filesystem::remove(dir + "/short-map");
    std::filesystem::resize_file(dir + "/grid", 2131);
    EXPECT_EQ(run(tramotool() + " expand " + dir + "/grid " + dir + "/short-map"), 2);
    EXPECT_FALSE(std::filesystem::exists(dir + "/short-map"));
    EXPECT_EQ(run(tramotool() + " warp spiral 0 1 " + dir + "/x"), 2);
    EXPECT_EQ(run(tramotool() + " warp cloth zero 1 " + dir + "/x"), 2);
    EXPECT_FALSE(std::filesystem::exists(dir + "/x"));
}

}  // namespace
}  // namespace demo
