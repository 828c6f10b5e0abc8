// Video capture: the planes the encoder gets, and `tramotool render --video`
// files decoded back with FFmpeg's own libraries and compared with
// `tramotool render --png/--wav` of the same frames.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "base/codepath.h"
#include "media/image.h"
#include "media/scale.h"
#include "programs/video/video.h"
#include "tests/scale_reference.h"

namespace demo::tools {
namespace {

// ---- the planes -------------------------------------------------------------

struct PlaneImage {
    int width, height;
    std::vector<uint8_t> bytes[3];
    Planes planes() {
        Planes p;
        for (int i = 0; i < 3; ++i) {
            p.data[i] = bytes[i].data();
            p.stride[i] = format == PlaneFormat::bgr0 ? 4 * width : i ? width / 2 : width;
        }
        return p;
    }
    PlaneFormat format;
};

PlaneImage makePlanes(int width, int height, PlaneFormat format) {
    PlaneImage img{width, height, {}, format};
    for (int i = 0; i < 3; ++i)
        img.bytes[i].assign(format == PlaneFormat::bgr0 ? (i ? 0 : 4 * size_t(width) * height)
                            : i                         ? size_t(width / 2) * (height / 2)
                                                        : size_t(width) * height,
                            0x55);
    return img;
}

TEST(VideoTest, ConvertsColoursToBt709LimitedRange) {
    struct Case {
        int r, g, b, y, u, v;
    };
    const Case cases[] = {
        {0, 0, 0, 16, 128, 128},   {255, 255, 255, 235, 128, 128}, {128, 128, 128, 126, 128, 128},
        {255, 0, 0, 63, 102, 240}, {0, 255, 0, 173, 42, 26},       {0, 0, 255, 32, 240, 118},
    };
    for (const Case& c : cases) {
        uint8_t y, u, v;
        rgbToYuv(c.r, c.g, c.b, y, u, v);
        EXPECT_EQ(y, c.y) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(u, c.u) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(v, c.v) << c.r << "," << c.g << "," << c.b;
    }
}

// The block path writes the same planes as the scaler followed by a plain
// per-pixel conversion, on noise (so every block edge straddles colours).
TEST(VideoTest, BlockPathEqualsTheGeneralPath) {
    std::vector<uint8_t> pixels(64000), dac(768);
    uint32_t seed = 99;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u, uint8_t(seed >> 24); };
    for (uint8_t& p : pixels) p = next();
    for (uint8_t& d : dac) d = next() & 63;
    struct Case {
        int width, height;
        PlaneFormat format;
    };
    const Case cases[] = {
        {1600, 1200, PlaneFormat::yuv420p}, {1600, 1200, PlaneFormat::bgr0},  // auto: 5x6 blocks
        {320, 200, PlaneFormat::yuv420p},   {320, 200, PlaneFormat::bgr0},    // raw: chroma across rows
        {3200, 2400, PlaneFormat::yuv420p},
    };
    for (const Case& c : cases) {
        PlaneImage fast = makePlanes(c.width, c.height, c.format), plain = makePlanes(c.width, c.height, c.format);
        drawPlanes(pixels.data(), dac.data(), c.width, c.height, c.format, fast.planes());
        drawPlanes(pixels.data(), dac.data(), c.width, c.height, c.format, plain.planes(), true);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(fast.bytes[i], plain.bytes[i]) << c.width << "x" << c.height << " plane " << i;
    }
    // bgr0 is the scaled RGB image, each pixel reordered.
    for (int scale : {1, 5}) {
        const int width = 320 * scale, height = scale == 1 ? 200 : 1200;
        PlaneImage rgb = makePlanes(width, height, PlaneFormat::bgr0);
        drawPlanes(pixels.data(), dac.data(), width, height, PlaneFormat::bgr0, rgb.planes());
        RgbImage want = scaleImage(fromIndexed(pixels.data(), 320, 200, dac.data()), width, height);
        for (size_t i = 0; i < size_t(width) * height; ++i) {
            const uint8_t pixel[4] = {want.rgb[3 * i + 2], want.rgb[3 * i + 1], want.rgb[3 * i], 0};
            ASSERT_EQ(0, std::memcmp(&rgb.bytes[0][4 * i], pixel, 4)) << width << "x" << height << " pixel " << i;
        }
    }
}

// The general path as first written: the plain scaler, then to planes pixel by pixel.
void referencePlanes(const uint8_t* pixels, const uint8_t* dac6, int width, int height, PlaneFormat format,
                     const Planes& out) {
    RgbImage image = reference::scaleImage(fromIndexed(pixels, 320, 200, dac6), width, height);
    auto at = [&](int x, int y) { return &image.rgb[(size_t(y) * width + x) * 3]; };
    if (format == PlaneFormat::bgr0) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* px = at(x, y);
                uint8_t* dst = out.data[0] + size_t(y) * out.stride[0] + 4 * x;
                dst[0] = px[2];
                dst[1] = px[1];
                dst[2] = px[0];
                dst[3] = 0;
            }
        return;
    }
    // Two rows at a time: luma straight to its plane, each pixel's chroma
    // kept for the 2x2 means.
    std::vector<uint8_t> chroma[2][2];  // [row of the pair][Cb, Cr]
    for (auto& row : chroma)
        for (auto& plane : row) plane.resize(width);
    for (int y0 = 0; y0 < height; y0 += 2) {
        for (int k = 0; k < 2 && y0 + k < height; ++k) {
            const uint8_t* px = at(0, y0 + k);
            uint8_t* luma = out.data[0] + size_t(y0 + k) * out.stride[0];
            for (int x = 0; x < width; ++x, px += 3)
                rgbToYuv(px[0], px[1], px[2], luma[x], chroma[k][0][x], chroma[k][1][x]);
        }
        if (y0 + 1 >= height) break;  // an odd last row has no chroma row of its own
        for (int p = 1; p < 3; ++p) {
            const uint8_t* a = chroma[0][p - 1].data();
            const uint8_t* b = chroma[1][p - 1].data();
            uint8_t* dst = out.data[p] + size_t(y0 / 2) * out.stride[p];
            for (int cx = 0; cx < width / 2; ++cx)
                dst[cx] = uint8_t((a[2 * cx] + a[2 * cx + 1] + b[2 * cx] + b[2 * cx + 1] + 2) >> 2);
        }
    }
}

// The general path (bands of rows over the cores, repeated rows copied, the
// colour conversion on planes, rows spread by byte shuffles where the code
// path has them) gives the plain path's planes byte for byte
// at the upload sizes, with bars, and odd-sized.
TEST(VideoTest, GeneralPathEqualsThePlainOne) {
    std::vector<uint8_t> pixels(64000), dac(768);
    uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u, uint8_t(seed >> 24); };
    for (uint8_t& p : pixels) p = next();
    for (int i = 32000; i < 64000; ++i) pixels[i] = pixels[i / 320 / 8 * 320 * 8];  // flat areas below
    for (uint8_t& d : dac) d = next() & 63;
    struct Case {
        int width, height;
        PlaneFormat format;
    };
    const Case cases[] = {
        {1440, 1080, PlaneFormat::yuv420p}, {1920, 1080, PlaneFormat::yuv420p}, {2880, 2160, PlaneFormat::yuv420p},
        {1440, 1080, PlaneFormat::bgr0},    {1920, 1080, PlaneFormat::bgr0},    {2880, 2160, PlaneFormat::bgr0},
        {3840, 2160, PlaneFormat::yuv420p}, {1600, 1600, PlaneFormat::yuv420p}, {322, 202, PlaneFormat::yuv420p},
        {321, 201, PlaneFormat::yuv420p},   {321, 201, PlaneFormat::bgr0},
    };
    std::vector<CodePath> paths = {CodePath::Scalar, CodePath::Vector};
    if (codePathSupported(CodePath::Avx2)) paths.push_back(CodePath::Avx2);
    const CodePath before = codePath();
    for (const Case& c : cases) {
        PlaneImage plain = makePlanes(c.width, c.height, c.format);
        referencePlanes(pixels.data(), dac.data(), c.width, c.height, c.format, plain.planes());
        for (CodePath path : paths) {
            selectCodePath(path);
            PlaneImage fast = makePlanes(c.width, c.height, c.format);
            drawPlanes(pixels.data(), dac.data(), c.width, c.height, c.format, fast.planes(), true);
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(fast.bytes[i] == plain.bytes[i])
                    << c.width << "x" << c.height << " plane " << i << " on code path " << int(path);
        }
    }
    selectCodePath(before);
}

// ---- files from tramotool ---------------------------------------------------

const std::string Tool = DEMO_BINARY_DIR "/tramotool";
std::string Dir;  // this test's own folder (the tests run in parallel)

// `environment`: variables for the run, "NAME=VALUE ".
int run(const std::string& args, const std::string& environment = "") {
    std::string command = environment + Tool + " render " + args + " 2>>" + Dir + "/stderr.txt";
    return std::system(command.c_str());
}

RgbImage readPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    RgbImage out;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    image.format = PNG_FORMAT_RGB;
    out.width = int(image.width);
    out.height = int(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) out = {};
    return out;
}

std::vector<int16_t> readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> out;
    if (bytes.size() < 44) return out;
    out.resize((bytes.size() - 44) / 2);
    std::memcpy(out.data(), bytes.data() + 44, out.size() * 2);
    return out;
}

struct Decoded {
    std::string videoCodec, audioCodec, pixelFormat;
    int width = 0, height = 0;
    long frames = 0;
    double videoSeconds = 0, audioSeconds = 0;  // the streams' durations as stored
    std::vector<int16_t> sound;                 // when the sound decodes to 16-bit
};

// Decodes every packet of `path`; each video frame goes to `onFrame` as RGB
// when it is RGB (bgr0), and to `onPicture` as it decoded.
Decoded decode(const std::string& path, const std::function<void(long, const RgbImage&)>& onFrame = nullptr,
               const std::function<void(long, const AVFrame&)>& onPicture = nullptr) {
    Decoded d;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return d;
    avformat_find_stream_info(format, nullptr);
    AVCodecContext* codecs[2] = {nullptr, nullptr};  // video, sound
    int streams[2] = {-1, -1};
    for (int k = 0; k < 2; ++k) {
        AVMediaType type = k ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO;
        streams[k] = av_find_best_stream(format, type, -1, -1, nullptr, 0);
        if (streams[k] < 0) continue;
        AVStream* st = format->streams[streams[k]];
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        codecs[k] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(codecs[k], st->codecpar);
        avcodec_open2(codecs[k], codec, nullptr);
        double seconds = st->duration == AV_NOPTS_VALUE ? 0 : st->duration * av_q2d(st->time_base);
        (k ? d.audioCodec : d.videoCodec) = codec->name;
        (k ? d.audioSeconds : d.videoSeconds) = seconds;
    }
    if (codecs[0]) {
        d.width = codecs[0]->width;
        d.height = codecs[0]->height;
        d.pixelFormat = av_get_pix_fmt_name(codecs[0]->pix_fmt);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&](int k) {
        while (avcodec_receive_frame(codecs[k], frame) >= 0) {
            if (k == 0) {
                if (onFrame && frame->format == AV_PIX_FMT_BGR0) {
                    RgbImage img{frame->width, frame->height,
                                 std::vector<uint8_t>(size_t(frame->width) * frame->height * 3)};
                    for (int y = 0; y < frame->height; ++y)
                        for (int x = 0; x < frame->width; ++x) {
                            const uint8_t* in = frame->data[0] + size_t(y) * frame->linesize[0] + 4 * x;
                            uint8_t* px = &img.rgb[(size_t(y) * frame->width + x) * 3];
                            px[0] = in[2];
                            px[1] = in[1];
                            px[2] = in[0];
                        }
                    onFrame(d.frames, img);
                }
                if (onPicture) onPicture(d.frames, *frame);
                ++d.frames;
            } else if (frame->format == AV_SAMPLE_FMT_S16) {
                const int16_t* s = reinterpret_cast<const int16_t*>(frame->data[0]);
                d.sound.insert(d.sound.end(), s, s + 2 * frame->nb_samples);
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        for (int k = 0; k < 2; ++k)
            if (codecs[k] && packet->stream_index == streams[k]) {
                avcodec_send_packet(codecs[k], packet);
                drain(k);
            }
        av_packet_unref(packet);
    }
    for (int k = 0; k < 2; ++k)
        if (codecs[k]) {
            avcodec_send_packet(codecs[k], nullptr);
            drain(k);
            avcodec_free_context(&codecs[k]);
        }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    return d;
}

std::string pngPath(const std::string& dir, long index) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06ld.png", index);
    return dir + name;
}

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = std::string(DEMO_BINARY_DIR "/video-test/") +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(std::system(("rm -rf " + Dir + " && mkdir -p " + Dir).c_str()), 0);
    }
    // The reference: the first `frames` frames as 320x200 PNGs in Dir/png,
    // and the order of each from the log.
    static std::vector<int> reference(long frames) {
        EXPECT_EQ(run("--frames " + std::to_string(frames) + " --png " + Dir + "/png --log " + Dir + "/log.txt"), 0);
        std::ifstream in(Dir + "/log.txt");
        std::vector<int> out;
        std::string line;
        while (std::getline(in, line)) {
            size_t at = line.find(" order=");
            if (at != std::string::npos) out.push_back(std::atoi(line.c_str() + at + 7));
        }
        return out;
    }
};

// 70 frames at --scale auto, lossless: every decoded frame is its 320x200
// frame in exact 5x6 blocks, and the sound is render --wav's.
TEST_F(CaptureTest, LosslessCaptureIsTheRenderInExactBlocks) {
    reference(70);
    ASSERT_EQ(run("--frames 70 --wav " + Dir + "/70.wav"), 0);
    ASSERT_EQ(run("--frames 70 --scale auto --video " + Dir + "/70.mkv"), 0);
    long wrong = 0;
    Decoded d = decode(Dir + "/70.mkv", [&](long index, const RgbImage& got) {
        RgbImage want = readPng(pngPath(Dir + "/png", index));
        ASSERT_EQ(want.width, 320);
        for (int y = 0; y < 1200; ++y)
            for (int x = 0; x < 1600; ++x)
                wrong += std::memcmp(&got.rgb[(size_t(y) * 1600 + x) * 3], &want.rgb[(size_t(y / 6) * 320 + x / 5) * 3],
                                     3) != 0;
    });
    EXPECT_EQ(d.videoCodec, "ffv1");
    EXPECT_EQ(d.pixelFormat, "bgr0");
    EXPECT_EQ(d.audioCodec, "flac");
    EXPECT_EQ(d.width, 1600);
    EXPECT_EQ(d.height, 1200);
    EXPECT_EQ(d.frames, 70);
    EXPECT_EQ(wrong, 0);
    std::vector<int16_t> wav = readWav(Dir + "/70.wav");
    ASSERT_GT(wav.size(), 70u * 1300);
    EXPECT_TRUE(d.sound == wav) << d.sound.size() << " samples against " << wav.size();
}

// A size that is not a whole multiple, and not 4:3, goes through the scaler.
TEST_F(CaptureTest, OtherSizesAreTheScaledRender) {
    reference(8);
    ASSERT_EQ(run("--frames 8 --scale 1920x1080 --video " + Dir + "/wide.mkv"), 0);
    long wrong = 0;
    Decoded d = decode(Dir + "/wide.mkv", [&](long index, const RgbImage& got) {
        RgbImage want = scaleImage(readPng(pngPath(Dir + "/png", index)), 1920, 1080);
        wrong += got.rgb != want.rgb;
    });
    EXPECT_EQ(d.frames, 8);
    EXPECT_EQ(wrong, 0);
}

// --video-fps picks, for each stream frame, the demo frame shown at its time.
TEST_F(CaptureTest, OtherFrameRatesPickTheFrameShown) {
    reference(70);
    ASSERT_EQ(run("--frames 70 --scale 1 --video-fps 60 --video " + Dir + "/60.mkv"), 0);
    long wrong = 0;
    Decoded d = decode(Dir + "/60.mkv", [&](long n, const RgbImage& got) {
        long shown = n * 35043 / (500 * 60);  // floor(n / 60 s * 70.086 Hz)
        wrong += got.rgb != readPng(pngPath(Dir + "/png", shown)).rgb;
    });
    EXPECT_EQ(d.frames, 60);  // ceil(70 * 60 / 70.086)
    EXPECT_EQ(wrong, 0);
}

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int field(const std::string& line, const char* name) {
    size_t at = line.find(std::string(" ") + name + "=");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + std::strlen(name) + 2);
}

// The segment's sound as a clip holds it: the whole run's samples between its
// edges, faded in (fadeIn) and out (fadeOut) linearly over 240 stereo frames
// (5 ms at 48 kHz), gain k / 240 at the k-th frame from the edge.
std::vector<int16_t> faded(std::vector<int16_t> sound, bool fadeIn, bool fadeOut) {
    const long frames = long(sound.size() / 2), n = 240;
    for (long f = 0; f < frames; ++f) {
        long k = n;
        if (fadeIn) k = std::min(k, f);
        if (fadeOut) k = std::min(k, frames - 1 - f);
        for (int c = 0; c < 2; ++c) sound[2 * f + c] = int16_t(sound[2 * f + c] * k / n);
    }
    return sound;
}

// --from-order 12 --to-order 13 holds exactly the frames drawn while the music
// was in orders 12 and 13: from scene 12's own first frame (the one after the
// frame during which the music reached order 12) to the last frame drawn in
// order 13 (the one during which it left). Its sound is the whole run's between
// those frames' edges, faded in and out over 5 ms; a segment from the demo's
// own start, or to its own end, is not faded there.
TEST_F(CaptureTest, ClipHoldsExactlyItsOrders) {
    ASSERT_EQ(run("--log " + Dir + "/whole.log --hashes " + Dir + "/whole.hashes --wav " + Dir + "/whole.wav"), 0);
    std::vector<std::string> log = readLines(Dir + "/whole.log"), hashes = readLines(Dir + "/whole.hashes");
    ASSERT_GT(log.size(), 6000u);
    ASSERT_EQ(hashes.size(), log.size());
    long first = -1, last = -1;  // by the order each frame was drawn in: the one logged for the frame before
    for (long i = 1; i + 1 < long(log.size()); ++i) {
        const int drawn = field(log[i - 1], "order");
        if (first < 0 && drawn >= 12 && drawn <= 13) first = i;
        if (drawn <= 13) last = i;
    }
    ASSERT_GT(first, 0);
    ASSERT_GT(last, first);
    EXPECT_EQ(field(log[first - 1], "order"), 12);
    EXPECT_NE(field(log[first - 1], "scene"), field(log[first], "scene"))
        << "the clip starts on its scene's first frame";
    EXPECT_EQ(field(log[first], "scene"), field(log[first + 1], "scene"));
    EXPECT_EQ(field(log[last], "order"), 14) << "the last frame is the one during which the music left order 13";

    ASSERT_EQ(run("--from-order 12 --to-order 13 --scale 1 --video " + Dir + "/clip.mkv --hashes " + Dir +
                  "/clip.hashes --wav " + Dir + "/clip.wav"),
              0);
    std::vector<std::string> clip = readLines(Dir + "/clip.hashes");
    ASSERT_FALSE(clip.empty());
    clip.pop_back();  // the "end" line
    EXPECT_TRUE(clip == std::vector<std::string>(hashes.begin() + first, hashes.begin() + last + 1))
        << clip.size() << " frames, wanted " << last - first + 1 << " from index " << first << ": "
        << (clip.empty() ? "" : clip.front());

    ASSERT_EQ(run("--frames " + std::to_string(first) + " --wav " + Dir + "/before.wav"), 0);
    ASSERT_EQ(run("--frames " + std::to_string(last + 1) + " --wav " + Dir + "/through.wav"), 0);
    std::vector<int16_t> whole = readWav(Dir + "/whole.wav"), before = readWav(Dir + "/before.wav"),
                         through = readWav(Dir + "/through.wav");
    ASSERT_GT(through.size(), before.size() + 4 * 240);
    ASSERT_LE(through.size(), whole.size());
    EXPECT_TRUE(std::equal(through.begin(), through.end(), whole.begin())) << "--frames cuts without a fade";
    const std::vector<int16_t> want =
        faded(std::vector<int16_t>(whole.begin() + before.size(), whole.begin() + through.size()), true, true);
    std::vector<int16_t> wav = readWav(Dir + "/clip.wav");
    EXPECT_TRUE(wav == want) << wav.size() << " samples against " << want.size();
    Decoded d = decode(Dir + "/clip.mkv");
    EXPECT_EQ(d.frames, last - first + 1);
    EXPECT_TRUE(d.sound == want) << "the video's sound: " << d.sound.size() << " samples against " << want.size();

    // From the demo's start: faded out only. To the demo's end: faded in only.
    ASSERT_EQ(run("--to-order 0 --wav " + Dir + "/start.wav"), 0);
    std::vector<int16_t> start = readWav(Dir + "/start.wav");
    ASSERT_GT(start.size(), 4u * 240);
    EXPECT_TRUE(start == faded(std::vector<int16_t>(whole.begin(), whole.begin() + start.size()), false, true));
    int lastOrder = 0;
    for (const std::string& line : log) lastOrder = std::max(lastOrder, field(line, "order"));
    ASSERT_EQ(run("--from-order " + std::to_string(lastOrder) + " --wav " + Dir + "/end.wav"), 0);
    std::vector<int16_t> end = readWav(Dir + "/end.wav");
    ASSERT_GT(end.size(), 4u * 240);
    ASSERT_LT(end.size(), whole.size());
    EXPECT_TRUE(end == faded(std::vector<int16_t>(whole.end() - end.size(), whole.end()), true, false));
}

// The .mp4: H.264 yuv420p and AAC, moov before mdat, streams that end
// together (within one frame).
TEST_F(CaptureTest, Mp4StreamsAgree) {
    ASSERT_EQ(run("--frames 140 --video " + Dir + "/140.mp4"), 0);
    Decoded d = decode(Dir + "/140.mp4");
    EXPECT_EQ(d.videoCodec, "h264");
    EXPECT_EQ(d.pixelFormat, "yuv420p");
    EXPECT_EQ(d.audioCodec, "aac");
    EXPECT_EQ(d.frames, 140);
    EXPECT_NEAR(d.videoSeconds, 140 * 500.0 / 35043, 0.5 / 70.086);
    EXPECT_NEAR(d.audioSeconds, d.videoSeconds, 1 / 70.086);
    // Top-level boxes: ftyp, then moov ahead of mdat (+faststart).
    std::ifstream in(Dir + "/140.mp4", std::ios::binary);
    std::vector<std::string> boxes;
    for (uint64_t at = 0; boxes.size() < 8;) {
        unsigned char head[16];
        in.seekg(std::streamoff(at));
        if (!in.read(reinterpret_cast<char*>(head), 8)) break;
        uint64_t size = uint64_t(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
        boxes.emplace_back(reinterpret_cast<char*>(head + 4), 4);
        if (size < 8) break;  // 64-bit sizes do not occur in a file this small
        at += size;
    }
    auto place = [&](const char* name) { return std::find(boxes.begin(), boxes.end(), name) - boxes.begin(); };
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0], "ftyp");
    EXPECT_LT(place("moov"), place("mdat"));
    EXPECT_LT(place("mdat"), long(boxes.size()));
}

// ---- segments ---------------------------------------------------------------

// The .mp4 and .webm picture is encoded in segments of 2 s (140 stream frames
// at the demo's rate, 120 at 60 fps), as many at once as the cores allow or
// this variable says.
std::string inFlight(int segments) { return "DEMO_VIDEO_SEGMENTS_IN_FLIGHT=" + std::to_string(segments) + " "; }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct Packet {
    long pts, dts;  // in stream frames
    bool key;
};

// The video packets of `path` in file order, their times in frames of `fps`.
std::vector<Packet> videoPackets(const std::string& path, double fps) {
    std::vector<Packet> out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
    avformat_find_stream_info(format, nullptr);
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* packet = av_packet_alloc();
    while (video >= 0 && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == video) {
            const double tick = av_q2d(format->streams[video]->time_base) * fps;
            out.push_back({std::lround(double(packet->pts) * tick), std::lround(double(packet->dts) * tick),
                           (packet->flags & AV_PKT_FLAG_KEY) != 0});
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return out;
}

// A file made with one segment at a time and with several is the same file;
// every segment starts on a key frame (.webm: there only), the decode times
// rise across the segments' edges (x264's `medium` delays its B-frames: each
// segment's first stamps lie before its first frame), and every frame is
// there once. (At a constant quality x264's B-frame lookahead reads memory it
// never wrote, so its bytes follow the heap's past: the upload masters are
// checked here for their stamps alone.)
TEST_F(CaptureTest, SegmentsMakeTheSameFileHoweverManyRunAtOnce) {
    struct Case {
        const char* file;
        const char* options;
        double fps;
        long frames, segment;  // stream frames of the file and of a segment
        bool onlySegmentKeys, sameBytes;
    };
    const Case cases[] = {
        {"b.mp4", "--preset medium --video-fps 60 --scale 320x240", 60, 283, 120, false, true},  // 330 demo frames
        {"up.mp4", "--for-upload-1080p --scale 320x240", 60, 283, 120, false, false},
        {"a.webm", "--scale 320x240", 35043.0 / 500, 330, 140, true, true},
    };
    for (const Case& c : cases) {
        const std::string one = Dir + "/one-" + c.file, four = Dir + "/four-" + c.file;
        ASSERT_EQ(run(std::string("--frames 330 ") + c.options + " --video " + one, inFlight(1)), 0) << c.file;
        ASSERT_EQ(run(std::string("--frames 330 ") + c.options + " --video " + four, inFlight(4)), 0) << c.file;
        const std::string bytes = readFile(one);
        ASSERT_GT(bytes.size(), 10000u) << c.file;
        if (c.sameBytes) {
            EXPECT_TRUE(bytes == readFile(four)) << c.file << ": the file depends on the segments in flight";
        }
        std::vector<Packet> packets = videoPackets(four, c.fps);
        ASSERT_EQ(long(packets.size()), c.frames) << c.file;
        std::vector<long> pts, keys;
        bool reordered = false;
        for (size_t i = 0; i < packets.size(); ++i) {
            if (i) {
                EXPECT_GT(packets[i].dts, packets[i - 1].dts) << c.file << " packet " << i;
            }
            pts.push_back(packets[i].pts);
            if (packets[i].key) keys.push_back(packets[i].pts);
            reordered = reordered || packets[i].pts != packets[i].dts;
        }
        std::sort(pts.begin(), pts.end());
        for (long f = 0; f < c.frames; ++f) ASSERT_EQ(pts[size_t(f)], f) << c.file << ": frame " << f;
        std::vector<long> starts;
        for (long f = 0; f < c.frames; f += c.segment) starts.push_back(f);
        std::sort(keys.begin(), keys.end());
        if (c.onlySegmentKeys) {
            EXPECT_EQ(keys, starts) << c.file;
        }
        for (long f : starts)
            EXPECT_TRUE(std::binary_search(keys.begin(), keys.end(), f)) << c.file << ": no key frame at " << f;
        EXPECT_EQ(reordered, !c.onlySegmentKeys) << c.file << ": B-frames in the .mp4 only";
        EXPECT_EQ(decode(four).frames, c.frames) << c.file;
    }
}

// Losslessly (x264 at --crf 0), the segments joined are every frame of the
// run, each in its place: the decoded planes are the rendered frames'
// BT.709 planes byte for byte, across every segment's edge.
TEST_F(CaptureTest, SegmentsJoinFrameForFrame) {
    reference(330);
    ASSERT_EQ(run("--frames 330 --scale 1 --crf 0 --video " + Dir + "/lossless.mp4", inFlight(3)), 0);
    long wrong = 0, first = -1;
    Decoded d = decode(Dir + "/lossless.mp4", nullptr, [&](long index, const AVFrame& got) {
        const RgbImage want = readPng(pngPath(Dir + "/png", index));
        ASSERT_EQ(want.width, 320);
        ASSERT_EQ(got.format, AV_PIX_FMT_YUV420P);
        std::vector<uint8_t> planes[3];  // each pixel's Y, Cb, Cr
        for (auto& p : planes) p.resize(64000);
        for (size_t i = 0; i < 64000; ++i)
            rgbToYuv(want.rgb[3 * i], want.rgb[3 * i + 1], want.rgb[3 * i + 2], planes[0][i], planes[1][i],
                     planes[2][i]);
        bool same = true;
        for (int y = 0; y < 200; ++y)
            same =
                same && std::memcmp(got.data[0] + size_t(y) * got.linesize[0], &planes[0][size_t(y) * 320], 320) == 0;
        for (int p = 1; p < 3; ++p)
            for (int cy = 0; cy < 100; ++cy)
                for (int cx = 0; cx < 160; ++cx) {
                    const uint8_t* a = &planes[p][size_t(2 * cy) * 320 + 2 * cx];
                    same = same && got.data[p][size_t(cy) * got.linesize[p] + cx] ==
                                       uint8_t((a[0] + a[1] + a[320] + a[321] + 2) >> 2);
                }
        if (!same && first < 0) first = index;
        wrong += !same;
    });
    EXPECT_EQ(d.frames, 330);
    EXPECT_EQ(wrong, 0) << "the first wrong frame: " << first;
}

}  // namespace
}  // namespace demo::tools
