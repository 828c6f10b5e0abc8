// The scaler shared by video capture, PNG frames and screenshots: the --scale
// words, exact blocks, sharp-bilinear blends, odd sizes and black bars.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/codepath.h"
#include "media/scale.h"
#include "tests/scale_reference.h"

namespace demo::tools {
namespace {

RgbImage patterned(int width, int height) {
    RgbImage img{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    uint32_t seed = 12345;
    for (uint8_t& v : img.rgb) {
        seed = seed * 1103515245u + 12345u;
        v = uint8_t(seed >> 24);
    }
    return img;
}

RgbImage uniform(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    RgbImage img{width, height, {}};
    for (int i = 0; i < width * height; ++i) img.rgb.insert(img.rgb.end(), {r, g, b});
    return img;
}

const uint8_t* pixel(const RgbImage& img, int x, int y) { return &img.rgb[(size_t(y) * img.width + x) * 3]; }

TEST(ScaleTest, ParsesScaleWords) {
    struct Case {
        const char* word;
        bool ok;
        int width, height;
    };
    const Case cases[] = {
        {"auto", true, 1600, 1200},
        {"1", true, 320, 200},
        {"640x480", true, 640, 480},
        {"1x1", true, 1, 1},
        {"8192x8192", true, 8192, 8192},
        {"1920X1080", true, 1920, 1080},
        {"0x480", false, 0, 0},
        {"640x0", false, 0, 0},
        {"8193x100", false, 0, 0},
        {"640x", false, 0, 0},
        {"x480", false, 0, 0},
        {"640x480x2", false, 0, 0},
        {"-640x480", false, 0, 0},
        {"+640x480", false, 0, 0},
        {" 640x480", false, 0, 0},
        {"2", false, 0, 0},
        {"", false, 0, 0},
        {"Auto", false, 0, 0},
        {"99999999999x1", false, 0, 0},
    };
    for (const Case& c : cases) {
        ScaleSize size{7, 7};
        std::string error;
        EXPECT_EQ(parseScale(c.word, size, error), c.ok) << c.word;
        if (c.ok) {
            EXPECT_EQ(size.width, c.width) << c.word;
            EXPECT_EQ(size.height, c.height) << c.word;
        } else {
            EXPECT_EQ(size.width, 7) << "left as it was: " << c.word;
            EXPECT_NE(error.find("--scale"), std::string::npos) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        }
    }
}

// Where the scale divides, every output pixel is its source pixel exactly.
TEST(ScaleTest, IntegerScalesAreExactBlocks) {
    const RgbImage src = patterned(320, 200);
    for (int blocks : {5, 10}) {  // auto (5x6), and 10x12
        const int width = 320 * blocks, height = 1200 * blocks / 5;
        RgbImage out = scaleImage(src, width, height);
        ASSERT_EQ(out.width, width);
        ASSERT_EQ(out.height, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(0, std::memcmp(pixel(out, x, y), pixel(src, x * 320 / width, y * 200 / height), 3))
                    << width << "x" << height << " at " << x << "," << y;
    }
    // The source's own size is the source: raw square pixels.
    EXPECT_EQ(scaleImage(src, 320, 200).rgb, src.rgb);
}

// One axis: nearest-neighbour up to whole blocks, then linear down; blends
// only where an output pixel straddles a block edge.
TEST(ScaleTest, AxisTapsAreSharpBilinear) {
    struct Case {
        int source, output;
        std::vector<int> first, second, weight;
    };
    const Case cases[] = {
        {2, 3, {0, 0, 1}, {0, 1, 1}, {0, 128, 0}},                  // 2x blocks, then 4 -> 3
        {3, 4, {0, 0, 1, 2}, {0, 1, 2, 2}, {0, 192, 64, 0}},        // 6 -> 4
        {1, 3, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},                    // exact blocks
        {5, 5, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, {0, 0, 0, 0, 0}},  // unchanged
        {4, 2, {0, 2}, {1, 3}, {128, 128}},                         // smaller than the source: linear
        {1, 1, {0}, {0}, {0}},
    };
    for (const Case& c : cases) {
        AxisTaps t = axisTaps(c.source, c.output);
        EXPECT_EQ(t.first, c.first) << c.source << " -> " << c.output;
        EXPECT_EQ(t.second, c.second) << c.source << " -> " << c.output;
        EXPECT_EQ(t.weight, c.weight) << c.source << " -> " << c.output;
    }
    // 200 rows to 1440 (1920x1440): 8x blocks then 1600 -> 1440; every tap
    // is a pixel or its neighbour, in order, and most rows are not blends.
    AxisTaps t = axisTaps(200, 1440);
    int blends = 0;
    for (int i = 0; i < 1440; ++i) {
        EXPECT_TRUE(t.second[i] == t.first[i] || t.second[i] == t.first[i] + 1) << i;
        if (i > 0) {
            EXPECT_GE(t.first[i], t.first[i - 1]) << i;
        }
        blends += t.weight[i] != 0;
    }
    EXPECT_EQ(t.first.front(), 0);
    EXPECT_EQ(t.second.back(), 199);
    EXPECT_LE(blends, 199);
}

TEST(ScaleTest, BlendsInTheImage) {
    // Two rows, black over (200, 100, 50), in a 4x3 frame: columns are 2x
    // blocks, and the middle row is the half-way blend.
    RgbImage src{2, 2, {0, 0, 0, 0, 0, 0, 200, 100, 50, 200, 100, 50}};
    RgbImage out = scaleImage(src, 4, 3);
    const uint8_t rows[3][3] = {{0, 0, 0}, {100, 50, 25}, {200, 100, 50}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(0, std::memcmp(pixel(out, x, y), rows[y], 3)) << x << "," << y;
}

// Odd sizes and frames that are not 4:3: the picture is the largest 4:3
// rectangle that fits, centred; a uniform source stays uniform inside it,
// blends or not, and the bars are black.
TEST(ScaleTest, OddSizesAndBars) {
    struct Case {
        int width, height;
        PictureRect rect;
    };
    const Case cases[] = {
        {1920, 1080, {240, 0, 1440, 1080}},  // wide: bars left and right
        {1600, 1600, {0, 200, 1600, 1200}},  // square: bars above and below
        {640, 480, {0, 0, 640, 480}},        // 4:3, 2x2.4
        {321, 201, {26, 0, 268, 201}},
        {7, 5, {0, 0, 7, 5}},  // nearest to 4:3 already
        {1, 1, {0, 0, 1, 1}},
        {8192, 1, {4095, 0, 1, 1}},
        {1, 8192, {0, 4095, 1, 1}},
        {320, 240, {0, 0, 320, 240}},
    };
    const RgbImage src = uniform(320, 200, 250, 128, 3);
    for (const Case& c : cases) {
        PictureRect r = pictureRect(320, 200, c.width, c.height);
        EXPECT_EQ(r.x, c.rect.x) << c.width << "x" << c.height;
        EXPECT_EQ(r.y, c.rect.y) << c.width << "x" << c.height;
        EXPECT_EQ(r.width, c.rect.width) << c.width << "x" << c.height;
        EXPECT_EQ(r.height, c.rect.height) << c.width << "x" << c.height;
        RgbImage out = scaleImage(src, c.width, c.height);
        ASSERT_EQ(out.rgb.size(), size_t(c.width) * c.height * 3);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                const uint8_t black[3] = {0, 0, 0};
                wrong += std::memcmp(pixel(out, x, y), inside ? src.rgb.data() : black, 3) != 0;
            }
        EXPECT_EQ(wrong, 0) << c.width << "x" << c.height;
    }
}

// The fast scaler (bands of rows on several threads, repeated rows copied,
// rows spread by byte shuffles where the code path has them) gives the plain one-pixel-at-a-time scaler's bytes
// exactly: at the upload sizes, with bars, odd and small sizes, on noise and on a picture of flat areas (where most
// rows repeat).
TEST(ScaleTest, FastScalerEqualsThePlainOne) {
    RgbImage flat = patterned(320, 200);
    for (size_t i = 0; i < flat.rgb.size(); ++i) flat.rgb[i] = flat.rgb[i / 3 / 1280 * 1280 * 3 + i % 3];
    const int sizes[][2] = {{1440, 1080}, {1920, 1080}, {2880, 2160}, {3840, 2160}, {1600, 1600}, {1280, 720},
                            {321, 201},   {641, 479},   {7, 5},       {1, 8192},    {320, 200}};
    const RgbImage sources[] = {patterned(320, 200), flat, patterned(17, 9)};
    std::vector<CodePath> paths = {CodePath::Scalar, CodePath::Vector};
    if (codePathSupported(CodePath::Avx2)) paths.push_back(CodePath::Avx2);
    const CodePath before = codePath();
    for (CodePath path : paths) {
        selectCodePath(path);
        for (const RgbImage& src : sources)
            for (const auto& size : sizes) {
                RgbImage fast = scaleImage(src, size[0], size[1]);
                RgbImage plain = reference::scaleImage(src, size[0], size[1]);
                ASSERT_EQ(fast.rgb.size(), plain.rgb.size());
                EXPECT_TRUE(fast.rgb == plain.rgb) << src.width << "x" << src.height << " to " << size[0] << "x"
                                                   << size[1] << " on code path " << int(path);
            }
    }
    selectCodePath(before);
}

}  // namespace
}  // namespace demo::tools
