// The picture: the decoder and its zooms, the encoder that makes the data,
// and the picture scene's frame.
#include <gtest/gtest.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <sys/wait.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/embedded.h"
#include "base/clock.h"
#include "base/memory.h"
#include "content/picture.h"
#include "hosts/headless/headless.h"
#include "media/image.h"
#include "media/picture_encoder.h"
#include "media/picture_fit.h"
#include "palette/palette.h"
#include "runtime/startup.h"
#include "scenes/scenes.h"

namespace demo {
namespace {

using tools::PictureEncoding;

uint8_t at(const uint8_t* image, int x, int y) { return image[y * 320 + x]; }

class PictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::configure({});
        ASSERT_TRUE(buildStartupData());
    }
};

// Shown brightnesses in the order of the pixel values.
constexpr uint8_t Shown[16] = {63, 63, 63, 62, 61, 59, 57, 53, 55, 50, 46, 42, 36, 12, 20, 28};

TEST_F(PictureTest, EmbeddedDataCarriesTheGreyColourMap) {
    ASSERT_EQ(PictureDataSize, PictureDataLength);
    for (int v = 0; v < 16; ++v) EXPECT_EQ(PictureData[v], Shown[v]) << "value " << v;
}

TEST_F(PictureTest, MarginsAndFirstAndLastBlock) {
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            if (x < 87 || x > 232) {
                ASSERT_EQ(at(Picture, x, y), 63) << x << "," << y;
            }

    const uint8_t* map = PictureData;
    const uint8_t* first = PictureData + PictureCodebookAt + 2 * PictureData[PictureBlockStreamAt];
    const uint8_t* last = PictureData + PictureCodebookAt + 2 * PictureData[PictureBlockStreamAt + 7299];
    EXPECT_EQ(at(Picture, 87, 0), map[first[0] >> 4]);
    EXPECT_EQ(at(Picture, 88, 1), map[first[1] & 15]);
    EXPECT_EQ(at(Picture, 231, 198), map[last[0] >> 4]);
    EXPECT_EQ(at(Picture, 232, 199), map[last[1] & 15]);
}

TEST_F(PictureTest, CodedAreaMatchesTheEncodersOwnReading) {
    std::vector<uint8_t> shown = tools::pictureBrightness(PictureData);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 146; ++x) ASSERT_EQ(at(Picture, 87 + x, y), shown[y * 146 + x]) << x << "," << y;
}

// A hand-made picture: every block names entry 0 (two zero bytes) except the
// first and the last, which name entries with distinct values in each corner.
TEST_F(PictureTest, FixtureBlocksLandWhereTheyBelong) {
    std::vector<uint8_t> data(PictureDataLength, 0);
    for (int v = 0; v < 16; ++v) data[v] = static_cast<uint8_t>(100 + v);  // a map that shows the value
    data[PictureCodebookAt + 2 * 7] = 0x34;                                // entry 7: top 3 4
    data[PictureCodebookAt + 2 * 7 + 1] = 0x56;                            //          bottom 5 6
    data[PictureCodebookAt + 2 * 255] = 0x9A;
    data[PictureCodebookAt + 2 * 255 + 1] = 0xBF;
    data[PictureBlockStreamAt] = 7;
    data[PictureBlockStreamAt + 7299] = 255;
    decodePictureFrom(data.data());

    struct {
        int x, y;
        uint8_t value;
    } cases[] = {
        {87, 0, 103},    {88, 0, 104},    {87, 1, 105},    {88, 1, 106},     // first block
        {231, 198, 109}, {232, 198, 110}, {231, 199, 111}, {232, 199, 115},  // last block
        {89, 0, 100},    {150, 100, 100}, {230, 199, 100},                   // entry 0: value 0
        {0, 0, 100},     {86, 5, 100},    {233, 199, 100}, {319, 0, 100},    // margins: map[0]
    };
    for (const auto& c : cases) EXPECT_EQ(at(Picture, c.x, c.y), c.value) << c.x << "," << c.y;
}

TEST_F(PictureTest, ZoomsAreNearestPixelCopies) {
    struct {
        const uint8_t* zoom;
        int x, y, sx, sy;
    } cases[] = {
        {PictureZoom1, 0, 0, 35, 0}, {PictureZoom1, 319, 199, 290, 159}, {PictureZoom1, 1, 1, 36, 1},
        {PictureZoom2, 0, 0, 85, 0}, {PictureZoom2, 319, 199, 276, 119}, {PictureZoom2, 1, 1, 86, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(at(c.zoom, c.x, c.y), at(Picture, c.sx, c.sy)) << c.x << "," << c.y;

    // Every pixel, against the exact decimal scales: round((4x + 175) / 5) and
    // round((3x + 425) / 5), none of them a tie.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            ASSERT_EQ(at(PictureZoom1, x, y), at(Picture, (8 * x + 350 + 5) / 10, (8 * y + 5) / 10)) << x << "," << y;
            ASSERT_EQ(at(PictureZoom2, x, y), at(Picture, (6 * x + 850 + 5) / 10, (6 * y + 5) / 10)) << x << "," << y;
        }
}

// --- the encoder -----------------------------------------------------------

// The least error any codebook could reach: every pixel at its nearest shown level.
double levelBound(const std::vector<float>& b) {
    double sum = 0;
    for (float x : b) {
        double best = 1e9;
        for (uint8_t s : Shown) best = std::min(best, (x - s) * double(x - s));
        sum += best;
    }
    return sum;
}

double decodedError(const PictureEncoding& enc, const std::vector<float>& source) {
    decodePictureFrom(enc.data.data());
    double sum = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 146; ++x) {
            double d = GreyPalette[3 * at(Picture, 87 + x, y)] - double(source[y * 146 + x]);
            sum += d * d;
        }
    return sum;
}

// A small scene: a lit sphere over a gradient, with a band of fine stripes.
std::vector<float> fixtureImage() {
    std::vector<float> b(146 * 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 146; ++x) {
            double v = 20 + 40.0 * y / 199;
            double dx = (x - 73) / 50.0, dy = (y - 80) / 50.0, r2 = dx * dx + dy * dy;
            if (r2 < 1) v = 12 + 51 * std::max(0.0, 0.3 + 0.7 * (-0.5 * dx - 0.5 * dy + 0.7 * std::sqrt(1 - r2)));
            if (y >= 150 && y < 170) v = (x / 3) % 2 ? 63 : 30;
            b[y * 146 + x] = static_cast<float>(std::clamp(v, 0.0, 63.0));
        }
    return b;
}

TEST_F(PictureTest, EncoderRoundTripStaysNearTheLevelBound) {
    std::vector<float> source = fixtureImage();
    PictureEncoding enc = tools::encodePicture(source);
    ASSERT_EQ(enc.data.size(), PictureDataLength);
    for (int v = 0; v < 16; ++v) EXPECT_EQ(enc.data[v], Shown[v]);
    double err = decodedError(enc, source);
    EXPECT_NEAR(err, enc.squaredError, 1e-3 * err + 1e-6);  // the reported error is the decoded one
    double bound = levelBound(source);
    EXPECT_LE(err, 1.15 * bound) << "bound " << bound;
    EXPECT_GT(tools::brightnessPsnr(err, 146 * 200), 30.0);
    // Entries are left unused only when no block would gain from one.
    if (enc.entriesUsed < 256) {
        EXPECT_NEAR(err, bound, 1e-6 * bound);
    }
    EXPECT_EQ(tools::encodePicture(source).data, enc.data);  // same input, same bytes
}

TEST_F(PictureTest, EncoderFindsAnExactCodebookWhenOneExists) {
    // 200 distinct patterns of shown levels scattered over the blocks.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    std::vector<std::array<uint8_t, 4>> patterns(200);
    for (auto& p : patterns)
        for (uint8_t& c : p) c = Shown[3 + next() % 13];
    std::vector<float> source(146 * 200);
    for (int by = 0; by < 100; ++by)
        for (int bx = 0; bx < 73; ++bx) {
            const auto& p = patterns[(by * 73 + bx) % 200];
            source[(2 * by) * 146 + 2 * bx] = p[0];
            source[(2 * by) * 146 + 2 * bx + 1] = p[1];
            source[(2 * by + 1) * 146 + 2 * bx] = p[2];
            source[(2 * by + 1) * 146 + 2 * bx + 1] = p[3];
        }
    PictureEncoding enc = tools::encodePicture(source);
    EXPECT_EQ(enc.squaredError, 0.0);
    EXPECT_EQ(decodedError(enc, source), 0.0);
}

TEST_F(PictureTest, FlatAndOutOfRangeImages) {
    PictureEncoding white = tools::encodePicture(std::vector<float>(146 * 200, 63.0f));
    EXPECT_EQ(white.entriesUsed, 1);
    EXPECT_EQ(white.squaredError, 0.0);
    for (size_t i = PictureCodebookAt; i < PictureDataLength; ++i) ASSERT_EQ(white.data[i], 0) << i;

    // Black is below the darkest shown level: every pixel shows 12.
    PictureEncoding black = tools::encodePicture(std::vector<float>(146 * 200, 0.0f));
    EXPECT_EQ(black.entriesUsed, 1);
    EXPECT_DOUBLE_EQ(black.squaredError, 146.0 * 200 * 144);
    std::vector<uint8_t> shown = tools::pictureBrightness(black.data.data());
    for (uint8_t s : shown) ASSERT_EQ(s, 12);
}

TEST(PictureGrey, GreyMapsLinearlyOntoBrightness) {
    std::vector<float> b = tools::brightnessFromGrey({0, 255, 85, 170});
    EXPECT_FLOAT_EQ(b[0], 0);
    EXPECT_FLOAT_EQ(b[1], 63);
    EXPECT_FLOAT_EQ(b[2], 21);
    EXPECT_FLOAT_EQ(b[3], 42);
}

// --- the picture scene -----------------------------------------------------

class PictureSceneTest : public PictureTest {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        startPaletteFade(BlackPalette, GreyPalette);
        timeStep = 0;  // nothing animates, so a frame can be repeated exactly
        musicOrder = 17;
    }
};

TEST_F(PictureSceneTest, EveryFrameStartsFromAFreshCopy) {
    for (uint8_t row : {0, 56, 59, 61, 64}) {
        std::memset(FrameBuffer, 0xAA, 65536);
        musicRow = row;
        framePicture();
        ASSERT_EQ(std::memcmp(FrameBuffer, Picture, 64000), 0) << "row " << int(row);
    }
}

TEST_F(PictureSceneTest, CutInRowsRunTheirPresetAndShot) {
    struct {
        uint8_t row;
        void (*preset)();
        void (*draw)();
    } rows[] = {
        {57, presetSwingSlight, drawCutInA},      {58, presetTopDownRollRight, drawCutInB},
        {60, presetTopDownRollLeft, drawCutInB},  {62, presetTopDownNear, drawCutInB},
        {63, presetTopDownRollRight, drawCutInB},
    };
    // Presets set the camera outright (or leave some values as they are), so
    // running one twice gives the same camera and the same shot.
    for (const auto& r : rows) {
        // What the row must show: the picture, the fade, the preset, the shot.
        musicRow = r.row;
        std::memcpy(FrameBuffer, Picture, 64000);
        stepPaletteFade();
        r.preset();
        r.draw();
        std::vector<uint8_t> expected(FrameBuffer, FrameBuffer + 64000);

        std::memset(FrameBuffer, 0xAA, 65536);
        framePicture();
        EXPECT_EQ(std::memcmp(FrameBuffer, expected.data(), 64000), 0) << "row " << int(r.row);

        // The next picture row shows nothing of the shot.
        musicRow = static_cast<uint8_t>(r.row == 58 ? 59 : 61);
        framePicture();
        EXPECT_EQ(std::memcmp(FrameBuffer, Picture, 64000), 0) << "after row " << int(r.row);
    }
}

TEST_F(PictureSceneTest, NoCutInOnceTheOrderHasMovedOn) {
    musicOrder = 18;
    musicRow = 57;
    framePicture();
    EXPECT_EQ(std::memcmp(FrameBuffer, Picture, 64000), 0);
}

TEST_F(PictureSceneTest, FadeStepsOncePerTimeStepAndUploads) {
    timeStep = 3;
    musicRow = 10;
    framePicture();
    EXPECT_EQ(FaderStepsLeft, 252);
    // GreyPalette entry 63 from black: 3 steps of +63 in 8.8.
    EXPECT_EQ(FaderCurrent[3 * 63], 3 * 63);
    EXPECT_EQ(headless::dac()[3 * 63], 0);
    for (int n = 0; n < 84; ++n) framePicture();
    EXPECT_EQ(FaderStepsLeft, 0);
    EXPECT_EQ(headless::dac()[3 * 63], 62);  // a rise of 63 ends one below
    EXPECT_EQ(headless::dac()[3 * 12], 11);
}

// --- tramotool encode-picture ---------------------------------------------

std::string pgm(int w, int h, uint8_t grey) {
    std::string f = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    return f + std::string(size_t(w) * h, char(grey));
}

TEST(EncodePictureCommand, AcceptsOnlyAReadable146x200Picture) {
    const std::string tool = std::string(DEMO_BINARY_DIR) + "/tramotool";
    if (std::FILE* f = std::fopen(tool.c_str(), "rb")) {
        std::fclose(f);
    } else {
        GTEST_SKIP() << "tramotool not built";
    }
    const std::string dir = std::string(DEMO_BINARY_DIR) + "/picture_test_files";
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    struct {
        const char* name;
        std::string bytes;
        int status;
    } cases[] = {
        {"good.pgm", pgm(146, 200, 255), 0},
        {"wide.pgm", pgm(147, 200, 255), 0},  // any size is fitted
        {"short.pgm", pgm(146, 200, 255).substr(0, 1000), 2},
        {"noise.png", "\x89PNG\r\n\x1a\nnot really", 2},
        {"text.txt", "hello", 2},
    };
    for (const auto& c : cases) {
        const std::string in = dir + "/" + c.name, out = in + ".bin";
        ASSERT_TRUE(tools::writeFileAtomic(in, c.bytes.data(), c.bytes.size()));
        std::remove(out.c_str());
        int status = std::system((tool + " encode-picture " + in + " " + out + " >/dev/null 2>&1").c_str());
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name;
        std::vector<uint8_t> written;
        bool exists = tools::readFile(out, written);
        EXPECT_EQ(exists, c.status == 0) << c.name;
        if (c.status == 0) {
            ASSERT_EQ(written.size(), PictureDataLength);
            // White encodes as the background block, value 0 everywhere.
            for (size_t i = PictureCodebookAt; i < PictureDataLength; ++i) ASSERT_EQ(written[i], 0) << i;
        }
    }
    std::string missing = tool + " encode-picture " + dir + "/absent.png " + dir + "/absent.bin >/dev/null 2>&1";
    EXPECT_EQ(WEXITSTATUS(std::system(missing.c_str())), 2);
}


// ---- Your own picture: JPEG reading and the fit to the picture's area ----

// A JPEG of `rgb` (3 bytes a pixel) or of grey (1 byte a pixel), made with libjpeg.
std::vector<uint8_t> jpeg(const std::vector<uint8_t>& pixels, int width, int height, bool colour) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = colour ? 3 : 1;
    c.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(&pixels[size_t(c.next_scanline) * width * c.input_components]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return bytes;
}

TEST(PictureFile, JpegColourAndGrey) {
    // Pure red, green and blue thirds: grey by luminance, and reported as colour.
    const int w = 96, h = 48;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) rgb[(size_t(y) * w + x) * 3 + x / 32] = 255;
    tools::GreyImage image;
    std::string error;
    ASSERT_TRUE(tools::readGreyImage(jpeg(rgb, w, h, true), image, error)) << error;
    EXPECT_EQ(image.width, w);
    EXPECT_EQ(image.height, h);
    EXPECT_TRUE(image.colour);
    EXPECT_STREQ(image.format, "JPEG");
    const int luma[3] = {54, 182, 18};  // 0.2126, 0.7152, 0.0722 of 255
    for (int third = 0; third < 3; ++third) EXPECT_NEAR(image.grey[h / 2 * w + third * 32 + 16], luma[third], 6);

    std::vector<uint8_t> grey(size_t(w) * h);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i % w * 255 / (w - 1));
    ASSERT_TRUE(tools::readGreyImage(jpeg(grey, w, h, false), image, error)) << error;
    EXPECT_FALSE(image.colour);
    EXPECT_NEAR(image.grey[w - 1], 255, 4);

    // A grey picture stored as colour is still grey; a cut one is refused with one reason.
    std::vector<uint8_t> greyRgb(grey.size() * 3);
    for (size_t i = 0; i < greyRgb.size(); ++i) greyRgb[i] = grey[i / 3];
    ASSERT_TRUE(tools::readGreyImage(jpeg(greyRgb, w, h, true), image, error)) << error;
    EXPECT_FALSE(image.colour);
    std::vector<uint8_t> cut = jpeg(rgb, w, h, true);
    size_t scan = 0;  // the start-of-scan marker: cut halfway through the scan after it
    while (scan + 1 < cut.size() && !(cut[scan] == 0xFF && cut[scan + 1] == 0xDA)) ++scan;
    cut.resize((scan + cut.size()) / 2);  // libjpeg would fill the rest with grey
    EXPECT_FALSE(tools::readGreyImage(cut, image, error));
    EXPECT_EQ(error, "not a readable JPEG file: it ends early");
    cut.resize(200);
    EXPECT_FALSE(tools::readGreyImage(cut, image, error));
    EXPECT_NE(error.find("not a readable JPEG file ("), std::string::npos) << error;
}

// A black disc on white, `size` across, in a width x height image of square pixels.
tools::GreyImage disc(int width, int height, int size) {
    tools::GreyImage image{width, height, std::vector<uint8_t>(size_t(width) * height, 255), false, "PGM"};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double dx = x + 0.5 - width / 2.0, dy = y + 0.5 - height / 2.0;
            if (dx * dx + dy * dy <= size * size / 4.0) image.grey[size_t(y) * width + x] = 0;
        }
    return image;
}

// The disc's extent in the fitted picture: columns and rows that are mostly black.
std::pair<int, int> discExtent(const std::vector<uint8_t>& grey) {
    int columns = 0, rows = 0;
    for (int x = 0; x < tools::PictureWidth; ++x) columns += grey[100 * tools::PictureWidth + x] < 128;
    for (int y = 0; y < tools::PictureHeight; ++y) rows += grey[size_t(y) * tools::PictureWidth + 73] < 128;
    return {columns, rows};
}

// A round disc stays round on screen: the demo's pixels are 1.2 times as tall
// as wide, so it must cover 1.2 times as many columns as rows.
TEST(PictureFit, KeepsTheShapeAsShown) {
    struct Case {
        int width, height, size;
        tools::PictureFit fit;
        const char* summary;
    } cases[] = {
        {720, 477, 240, tools::PictureFit::Crop,
         "720x477 grey PGM: cropped to its middle 290x477 (146:240, the picture's shape as shown), scaled to "
         "146x200"},
        {720, 477, 400, tools::PictureFit::Pad,
         "720x477 grey PGM: padded with white to 720x1184 (146:240, the picture's shape as shown), scaled to "
         "146x200"},
        {300, 900, 280, tools::PictureFit::Crop, nullptr},  // too tall: the middle rows
        {300, 900, 280, tools::PictureFit::Pad, nullptr},   // too tall: white at the sides
        {73, 100, 60, tools::PictureFit::Crop, nullptr},    // smaller than the area: scaled up
    };
    for (const Case& c : cases) {
        tools::FittedPicture f = tools::fitPicture(disc(c.width, c.height, c.size), c.fit);
        ASSERT_EQ(f.grey.size(), size_t(tools::PictureWidth) * tools::PictureHeight);
        auto [columns, rows] = discExtent(f.grey);
        EXPECT_GT(columns, 20) << c.width << "x" << c.height;
        EXPECT_NEAR(columns, rows * 1.2, 2.5)
            << c.width << "x" << c.height << " columns " << columns << " rows " << rows;
        if (c.summary) {
            EXPECT_EQ(f.summary, c.summary);
        }
    }
    // Pad leaves white bands where the image is not: above and below a wide one.
    tools::FittedPicture wide = tools::fitPicture(disc(720, 477, 400), tools::PictureFit::Pad);
    for (int x = 0; x < tools::PictureWidth; ++x) {
        EXPECT_EQ(wide.grey[x], 255) << x;
        EXPECT_EQ(wide.grey[size_t(tools::PictureHeight - 1) * tools::PictureWidth + x], 255) << x;
    }
    // An image made for the demo is taken pixel for pixel.
    tools::GreyImage own = disc(tools::PictureWidth, tools::PictureHeight, 100);
    own.colour = true;
    own.format = "PNG";
    tools::FittedPicture same = tools::fitPicture(own, tools::PictureFit::Crop);
    EXPECT_EQ(same.grey, own.grey);
    EXPECT_EQ(same.summary,
              "146x200 colour PNG: the picture's own size, taken pixel for pixel, made grey by luminance");
}

}  // namespace
}  // namespace demo
