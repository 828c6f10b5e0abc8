#include "programs/video/video.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include "base/codepath.h"
#include "media/image.h"
#include "media/scale.h"
#include "platform/platform.h"

namespace demo::tools {

namespace {

constexpr int SourceWidth = 320, SourceHeight = 200;

// One row a container: its muxer, encoders, pixel format and defaults. The
// .mp4 default is x264's fastest preset at a constant quantiser, so that the
// whole demo at 1600x1200 encodes in about a tenth of its length on 15 cores
// (see bench/): constant quality (--crf) makes x264 analyse every frame at
// half size on one thread first, which caps it at about 600 frames a second
// here, while quantiser 20 gives a file of the same size as CRF 20 with the
// blocks as clean.
struct Container {
    const char* extension;
    const char* muxer;
    const char* videoEncoder;
    const char* audioEncoder;
    PlaneFormat planes;
    int defaultCrf;  // quality without --crf (for x264 a constant quantiser); -1: lossless, no quality setting
    int maxCrf;
    const char* defaultPreset;
    int audioBitRate;  // 0: lossless
};
constexpr Container Containers[] = {
    {VideoExtensions[0], "mp4", "libx264", "aac", PlaneFormat::yuv420p, 20, 51, "ultrafast", 192000},
    {VideoExtensions[1], "matroska", "ffv1", "flac", PlaneFormat::bgr0, -1, 0, nullptr, 0},
    {VideoExtensions[2], "webm", "libvpx-vp9", "libopus", PlaneFormat::yuv420p, 32, 63, "8", 160000},
};

// The lossy encoders run on segments of the picture stream at once: one
// encoder keeps only 2.5 (libvpx) to 4 (x264, whose lookahead is serial) of
// 15 cores busy. Each segment is a fresh encoder of the same settings that
// starts on a key frame and is flushed at its end (a closed group of
// pictures); the packets are written in segment order. A segment is a whole
// number of stream frames, so a key frame starts at least every `seconds` of
// the file (2 s: players seek to them; 1 s made the file 0.7% larger, 4 s
// 0.4% smaller, at the same speed). The file is the same whatever the number
// of segments in flight, which follows the cores: each encoder's own thread
// count is fixed, as x264's output depends on it. (At a constant quality,
// x264 0.164's B-frame lookahead reads memory it never wrote, a few frames
// after each encoder's start, so its bytes still follow the heap's past.)
struct SegmentPlan {
    const char* encoder;
    double seconds;  // the length of a segment, rounded to whole stream frames
};
constexpr SegmentPlan SegmentPlans[] = {
    {"libx264", 2},
    {"libvpx-vp9", 2},
};
// Threads of each segment encoder: more encoders at once do better than more
// threads each (1600x1200 .webm: as fast with one, 25% slower with four).
constexpr int SegmentThreads = 2;
// Above this size (1920x1200) the picture stays on one encoder with a thread
// per core: at 2880x2160 x264's `medium` needs some 2000 CPU seconds for the
// demo, and on this project's shared 15-core machine segments were no faster
// (3 encoders of 5 threads: 62.8 s for 2500 frames against 61.1 s) while
// holding 1.8 times the memory (4.8 GB).
constexpr long BigFramePixels = 2304000;
// An encoder holds some 120 (libvpx real-time) to 250 (x264 medium) bytes a
// pixel of the frame in references and lookahead: at most this many frame
// pixels of encoders are in flight (about 3 GB), but always two.
constexpr long InFlightPixels = 14000000;
// A test forces the number of segments in flight with this variable, to show
// that the file does not depend on it.
constexpr const char* SegmentsInFlightVariable = "DEMO_VIDEO_SEGMENTS_IN_FLIGHT";

// x264's preset names, fastest first.
constexpr const char* X264Presets[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                       "medium",    "slow",      "slower",   "veryslow", "placebo"};

const Container* containerOf(const std::string& path) {
    for (const Container& c : Containers) {
        size_t n = std::strlen(c.extension);
        if (path.size() > n && strcasecmp(path.c_str() + path.size() - n, c.extension) == 0) return &c;
    }
    return nullptr;
}

// The file being written, for removal when the run is interrupted (Ctrl-C,
// a hang-up, kill): one writer at a time, a plain buffer the signal handler
// can read.
char interruptedFile[4096];
constexpr int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

void removeAndStop(int signal) {
    if (interruptedFile[0]) ::unlink(interruptedFile);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void removeOnInterrupt(const std::string& path) {
    if (path.size() >= sizeof interruptedFile) return;
    std::memcpy(interruptedFile, path.c_str(), path.size() + 1);
    for (int signal : CleanupSignals) std::signal(signal, removeAndStop);
}

void keepOnInterrupt() {
    for (int signal : CleanupSignals) std::signal(signal, SIG_DFL);
    interruptedFile[0] = 0;
}

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The picture as exact blocks of the whole frame: blockX by blockY pixels per
// source pixel, or false where the scale is not a whole multiple.
bool wholeBlocks(int width, int height, int& blockX, int& blockY) {
    PictureRect r = pictureRect(SourceWidth, SourceHeight, width, height);
    if (r.width != width || r.height != height || width % SourceWidth || height % SourceHeight) return false;
    blockX = width / SourceWidth;
    blockY = height / SourceHeight;
    return true;
}

// One row of blocks: each of the 320 values `blocks` times over. Blocks is
// the width as a constant where it is a common one (so the repeat unrolls),
// 0 to take it from `blocks`.
template <typename T, int Blocks>
void repeatRow(const T* values, T* dst, int blocks) {
    const int n = Blocks ? Blocks : blocks;
    for (int sx = 0; sx < SourceWidth; ++sx)
        for (int k = 0; k < n; ++k) *dst++ = values[sx];
}

// One chroma row: sample c is the mean of output columns 2c and 2c+1, whose
// source columns are 2c / blocks and (2c + 1) / blocks; `pairs` holds, per
// source column, the chroma of its top and bottom rows added. With even
// blocks every sample lies within one source column; with odd ones, each two
// source columns give blocks / 2 samples of the first, one of both, and
// blocks / 2 of the second.
template <int Blocks>
void chromaRow(const uint16_t* pairs, uint8_t* dst, int blocks) {
    const int n = Blocks ? Blocks : blocks;
    if (n % 2 == 0) {
        for (int sx = 0; sx < SourceWidth; ++sx) {
            const uint8_t v = uint8_t((pairs[sx] + 1) >> 1);
            for (int k = 0; k < n / 2; ++k) *dst++ = v;
        }
        return;
    }
    for (int sx = 0; sx < SourceWidth; sx += 2) {
        const uint8_t a = uint8_t((pairs[sx] + 1) >> 1), b = uint8_t((pairs[sx + 1] + 1) >> 1);
        for (int k = 0; k < n / 2; ++k) *dst++ = a;
        *dst++ = uint8_t((pairs[sx] + pairs[sx + 1] + 2) >> 2);
        for (int k = 0; k < n / 2; ++k) *dst++ = b;
    }
}

template <typename T>
auto repeatFor(int blocks) {
    return blocks == 5 ? repeatRow<T, 5> : blocks == 1 ? repeatRow<T, 1> : repeatRow<T, 0>;
}

// The block path: the palette converted once, each source pixel written as
// its block, each row of blocks copied down. Chroma of yuv420p is the mean of
// the 2x2 pixels it covers, which straddle two source pixels where a block is
// odd-sized.
void drawBlocks(const uint8_t* pixels, const uint8_t* dac6, int width, int height, int blockX, int blockY,
                PlaneFormat format, const Planes& out) {
    auto copyDown = [&](int plane, uint8_t* first, size_t bytes) {
        for (int k = 1; k < blockY; ++k) std::memcpy(first + size_t(k) * out.stride[plane], first, bytes);
    };
    if (format == PlaneFormat::bgr0) {
        uint32_t colours[256];  // per palette entry: the bytes B, G, R, 0
        for (int i = 0; i < 256; ++i) {
            const uint8_t bytes[4] = {host::dacTo8(dac6[3 * i + 2]), host::dacTo8(dac6[3 * i + 1]),
                                      host::dacTo8(dac6[3 * i]), 0};
            std::memcpy(&colours[i], bytes, 4);
        }
        auto repeat = repeatFor<uint32_t>(blockX);
        std::vector<uint32_t> values(SourceWidth), row(width);
        for (int sy = 0; sy < SourceHeight; ++sy) {
            for (int sx = 0; sx < SourceWidth; ++sx) values[sx] = colours[pixels[sy * SourceWidth + sx]];
            repeat(values.data(), row.data(), blockX);
            uint8_t* first = out.data[0] + size_t(sy) * blockY * out.stride[0];
            std::memcpy(first, row.data(), 4 * size_t(width));
            copyDown(0, first, 4 * size_t(width));
        }
        return;
    }
    uint8_t table[3][256];  // per palette entry: Y, Cb, Cr
    for (int i = 0; i < 256; ++i)
        rgbToYuv(host::dacTo8(dac6[3 * i]), host::dacTo8(dac6[3 * i + 1]), host::dacTo8(dac6[3 * i + 2]), table[0][i],
                 table[1][i], table[2][i]);
    auto repeat = repeatFor<uint8_t>(blockX);
    uint8_t values[SourceWidth];
    for (int sy = 0; sy < SourceHeight; ++sy) {
        for (int sx = 0; sx < SourceWidth; ++sx) values[sx] = table[0][pixels[sy * SourceWidth + sx]];
        uint8_t* first = out.data[0] + size_t(sy) * blockY * out.stride[0];
        repeat(values, first, blockX);
        copyDown(0, first, width);
    }
    auto chroma = blockX == 5 ? chromaRow<5> : blockX == 1 ? chromaRow<1> : chromaRow<0>;
    const int chromaWidth = width / 2, chromaHeight = height / 2;
    uint16_t pairs[SourceWidth];
    int lastTop = -1, lastBottom = -1;
    for (int cy = 0; cy < chromaHeight; ++cy) {
        const int top = 2 * cy / blockY, bottom = (2 * cy + 1) / blockY;
        const bool same = top == lastTop && bottom == lastBottom;
        for (int p = 1; p < 3; ++p) {
            uint8_t* dst = out.data[p] + size_t(cy) * out.stride[p];
            if (same) {
                std::memcpy(dst, dst - out.stride[p], chromaWidth);
                continue;
            }
            const uint8_t* a = pixels + top * SourceWidth;
            const uint8_t* b = pixels + bottom * SourceWidth;
            for (int sx = 0; sx < SourceWidth; ++sx) pairs[sx] = uint16_t(table[p][a[sx]] + table[p][b[sx]]);
            chroma(pairs, dst, blockX);
        }
        lastTop = top;
        lastBottom = bottom;
    }
}

// One row of BT.709 limited-range pixels from planes of red, green and blue
// (as rgbToYuv, in a loop the compiler turns into vector code).
[[gnu::always_inline]] inline void yuvRowBody(const uint8_t* __restrict red, const uint8_t* __restrict green,
                                              const uint8_t* __restrict blue, int width, uint8_t* __restrict y,
                                              uint8_t* __restrict u, uint8_t* __restrict v) {
    for (int x = 0; x < width; ++x) {
        const int r = red[x], g = green[x], b = blue[x];
        y[x] = uint8_t(((16 << 16) + 11966 * r + 40254 * g + 4064 * b + 32768) >> 16);
        u[x] = uint8_t(((128 << 16) - 6596 * r - 22188 * g + 28784 * b + 32768) >> 16);
        v[x] = uint8_t(((128 << 16) + 28784 * r - 26145 * g - 2639 * b + 32768) >> 16);
    }
}

// One chroma row: each sample the rounded mean of the 2x2 pixels it covers,
// from the chroma of the two full-width rows above and below.
[[gnu::always_inline]] inline void chromaMeansBody(const uint8_t* __restrict top, const uint8_t* __restrict bottom,
                                                   int samples, uint8_t* __restrict dst) {
    for (int cx = 0; cx < samples; ++cx)
        dst[cx] = uint8_t((top[2 * cx] + top[2 * cx + 1] + bottom[2 * cx] + bottom[2 * cx + 1] + 2) >> 2);
}

// Each compiled for the baseline and for AVX2, picked by the code path.
void yuvRowBaseline(const uint8_t* r, const uint8_t* g, const uint8_t* b, int n, uint8_t* y, uint8_t* u, uint8_t* v) {
    yuvRowBody(r, g, b, n, y, u, v);
}
void chromaMeansBaseline(const uint8_t* top, const uint8_t* bottom, int samples, uint8_t* dst) {
    chromaMeansBody(top, bottom, samples, dst);
}
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void yuvRowAvx2(const uint8_t* r, const uint8_t* g, const uint8_t* b, int n, uint8_t* y,
                                                uint8_t* u, uint8_t* v) {
    yuvRowBody(r, g, b, n, y, u, v);
}
__attribute__((target("avx2"))) void chromaMeansAvx2(const uint8_t* top, const uint8_t* bottom, int samples,
                                                     uint8_t* dst) {
    chromaMeansBody(top, bottom, samples, dst);
}
#endif

void yuvRow(const uint8_t* r, const uint8_t* g, const uint8_t* b, int n, uint8_t* y, uint8_t* u, uint8_t* v) {
#if defined(__x86_64__) || defined(__i386__)
    if (codePath() >= CodePath::Avx2) return yuvRowAvx2(r, g, b, n, y, u, v);
#endif
    yuvRowBaseline(r, g, b, n, y, u, v);
}
void chromaMeans(const uint8_t* top, const uint8_t* bottom, int samples, uint8_t* dst) {
#if defined(__x86_64__) || defined(__i386__)
    if (codePath() >= CodePath::Avx2) return chromaMeansAvx2(top, bottom, samples, dst);
#endif
    chromaMeansBaseline(top, bottom, samples, dst);
}

// The scaler for this thread's frames, made again only when the frame's size changes.
Scaler& scalerFor(int width, int height) {
    thread_local std::unique_ptr<Scaler> scaler;
    if (!scaler || scaler->width() != width || scaler->height() != height)
        scaler = std::make_unique<Scaler>(SourceWidth, SourceHeight, width, height);
    return *scaler;
}

// The general path: the scaler's rows at their distinct columns, in bands
// over the cores, converted there and spread into the planes. A row (for
// yuv420p a pair of rows) the same as the one before it is copied.
void drawScaled(const uint8_t* pixels, const uint8_t* dac6, int width, int height, PlaneFormat format,
                const Planes& out) {
    Scaler& scaler = scalerFor(width, height);
    scaler.loadIndexed(pixels, dac6);
    const int n = scaler.distinctColumns();
    auto line = [&](int plane, int y) { return out.data[plane] + size_t(y) * out.stride[plane]; };
    if (format == PlaneFormat::bgr0) {
        forEachBand(height, 1, [&](int first, int end) {
            std::vector<uint8_t> rgb(size_t(n) * 3), rows(size_t(width) * 3);
            uint8_t *r = rgb.data(), *g = r + n, *b = g + n;
            uint8_t *wr = rows.data(), *wg = wr + width, *wb = wg + width;
            for (int y = first; y < end; ++y) {
                uint8_t* dst = line(0, y);
                if (y > first && scaler.sameRow(y, y - 1)) {
                    std::memcpy(dst, line(0, y - 1), 4 * size_t(width));
                    continue;
                }
                scaler.distinctRow(y, r, g, b);
                scaler.spread(r, wr);
                scaler.spread(g, wg);
                scaler.spread(b, wb);
                for (int x = 0; x < width; ++x) {
                    dst[4 * x] = wb[x];
                    dst[4 * x + 1] = wg[x];
                    dst[4 * x + 2] = wr[x];
                    dst[4 * x + 3] = 0;
                }
            }
        });
        return;
    }
    // Two rows at a time: luma spread to its plane, each row's chroma spread
    // to the full width for the 2x2 means. A row the same as the one above
    // reuses its luma and chroma; a pair of rows the same as the pair above,
    // its chroma row. An odd last row has no chroma row of its own.
    forEachBand(height, 2, [&](int first, int end) {
        std::vector<uint8_t> buffer(size_t(n) * 6 + size_t(width) * 4);
        uint8_t *r = buffer.data(), *g = r + n, *b = g + n;
        uint8_t* yuv[3] = {b + n, b + 2 * n, b + 3 * n};  // Y, Cb, Cr at the distinct columns
        uint8_t* wide[2][2];                              // [row of the pair][Cb, Cr] at the frame's width
        for (int k = 0; k < 2; ++k)
            for (int p = 0; p < 2; ++p) wide[k][p] = b + 4 * n + size_t(width) * (2 * k + p);
        for (int y = first; y < end; ++y) {
            const int k = y & 1;
            if (y > first && scaler.sameRow(y, y - 1)) {
                std::memcpy(line(0, y), line(0, y - 1), width);
                for (int p = 0; p < 2; ++p) std::memcpy(wide[k][p], wide[1 - k][p], width);
            } else {
                scaler.distinctRow(y, r, g, b);
                yuvRow(r, g, b, n, yuv[0], yuv[1], yuv[2]);
                scaler.spread(yuv[0], line(0, y));
                for (int p = 0; p < 2; ++p) scaler.spread(yuv[1 + p], wide[k][p]);
            }
            if (!k) continue;
            for (int p = 1; p < 3; ++p) {
                uint8_t* dst = line(p, y / 2);
                if (y > first + 1 && scaler.sameRow(y, y - 2) && scaler.sameRow(y - 1, y - 3)) {
                    std::memcpy(dst, line(p, y / 2 - 1), width / 2);
                    continue;
                }
                chromaMeans(wide[0][p - 1], wide[1][p - 1], width / 2, dst);
            }
        }
    });
}

}  // namespace

void rgbToYuv(int r, int g, int b, uint8_t& y, uint8_t& u, uint8_t& v) {
    // BT.709 (Kr 0.2126, Kb 0.0722) scaled to 219 levels of luma and 224 of
    // chroma, as 16.16 fixed point; each chroma row sums to 0 so grey has no colour.
    y = uint8_t(((16 << 16) + 11966 * r + 40254 * g + 4064 * b + 32768) >> 16);
    u = uint8_t(((128 << 16) - 6596 * r - 22188 * g + 28784 * b + 32768) >> 16);
    v = uint8_t(((128 << 16) + 28784 * r - 26145 * g - 2639 * b + 32768) >> 16);
}

void drawPlanes(const uint8_t* pixels, const uint8_t* dac6, int width, int height, PlaneFormat format,
                const Planes& out, bool general) {
    int blockX, blockY;
    if (!general && wholeBlocks(width, height, blockX, blockY))
        drawBlocks(pixels, dac6, width, height, blockX, blockY, format, out);
    else drawScaled(pixels, dac6, width, height, format, out);
}

class Encoder final : public VideoWriter {
public:
    ~Encoder() override;
    bool open(const VideoSettings& settings, std::string& error) override;
    bool frame(const uint8_t* pixels, const uint8_t* dac6, int count, std::string& error) override;
    bool sound(const int16_t* stereo, size_t frames, std::string& error) override;
    bool finish(std::string& error) override;
    uint64_t bytesWritten() const override;

private:
    struct State;
    std::unique_ptr<State> s;
};

struct Encoder::State {
    VideoSettings settings;
    const Container* container = nullptr;
    std::string temp;  // the file being written; renamed to settings.path when finished
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* samples = nullptr;
    AVPacket* packet = nullptr;  // the picture's; the sound has its own
    int64_t videoPts = 0;        // in frames
    int64_t audioPts = 0;        // in stereo sample frames
    // Opus starts with priming (312 samples) that players drop, its first
    // packet stamped that long before the sound's start; the container's
    // CodecDelay (the priming) puts the first sample heard at 0, with the
    // first picture. Newer WebM muxers store each sound time plus that delay
    // themselves, so the negative first time is theirs to take. Older ones
    // (see webmMuxerTakesPriming) would shift every stream by it and put the
    // picture 6.5 ms after the sound: for them the sound is stamped that much
    // later, its first packet at 0.
    int64_t soundShift = 0;
    std::vector<int16_t> pending;  // sound not yet a whole encoder frame
    bool finished = false;
    uint64_t bytes = 0;

    // The encoders run on threads of their own, one for the picture and one
    // for the sound, so that the demo renders the next frames meanwhile; the
    // demo's thread draws each frame into one of a ring of encoder frames.
    // Jobs reach each worker in order through a short queue; the muxer is
    // shared under `muxing`, and each encoder context is touched only by its
    // worker until the workers are joined.
    struct Job {
        AVFrame* picture = nullptr;  // a frame of the ring, for the picture worker
        int count = 0;               // times it is shown
        std::vector<int16_t> sound;  // interleaved stereo, for the sound worker
    };
    static constexpr size_t QueueLength = 8;
    // A ring slot is drawn again only after its job is done: the queue holds
    // at most QueueLength jobs and one more is being worked on.
    static constexpr size_t RingLength = QueueLength + 2;

    struct Worker {
        std::thread thread;
        std::mutex lock;
        std::condition_variable changed;
        std::deque<Job> queue;
        bool closing = false;  // no more jobs will come
        std::string error;     // the first failure, reported by the next call

        template <typename Work>
        void start(Work work) {
            thread = std::thread([this, work] {
                for (;;) {
                    std::unique_lock<std::mutex> hold(lock);
                    changed.wait(hold, [&] { return closing || !queue.empty(); });
                    if (queue.empty()) return;
                    Job job = std::move(queue.front());
                    queue.pop_front();
                    const bool failed = !error.empty();
                    hold.unlock();
                    changed.notify_all();
                    std::string why;
                    if (failed || work(job, why)) continue;  // after a failure, drain without work
                    std::lock_guard<std::mutex> again(lock);
                    error = why;
                }
            });
        }

        bool push(Job job, std::string& why) {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return queue.size() < QueueLength || !error.empty(); });
            if (!error.empty()) {
                why = error;
                return false;
            }
            queue.push_back(std::move(job));
            hold.unlock();
            changed.notify_all();
            return true;
        }

        // Waits for every job to be done and stops; false with the failure.
        bool drain(std::string& why) {
            if (thread.joinable()) {
                {
                    std::lock_guard<std::mutex> hold(lock);
                    closing = true;
                }
                changed.notify_all();
                thread.join();
            }
            if (error.empty()) return true;
            why = error;
            return false;
        }
    };

    Worker pictures, sounds;
    std::mutex muxing;
    std::vector<AVFrame*> ring;
    size_t nextSlot = 0;
    AVPacket* soundPacket = nullptr;

    // The segmented picture (see SegmentPlans): the demo's thread keeps each
    // frame of the segment being filled as it came (the 320x200 pixels and the
    // DAC, and how many stream frames show it); a full segment goes to the
    // first free of `inFlightLimit` encoder threads, which draws the planes
    // and encodes them with a fresh encoder, stamps its packets from the
    // segment's first stream frame on and writes them in segment order: the
    // first segment not yet written writes straight to the muxer, the ones
    // after it hold their packets until it is done. The demo's thread waits
    // while `inFlightLimit` segments are not yet written.
    struct Shown {
        std::vector<uint8_t> frame;  // PixelBytes of pixels, then the 768 bytes of the 6-bit DAC
        int count;                   // stream frames showing it
    };
    struct Segment {
        int64_t first = 0;  // its first stream frame
        int frames = 0;     // stream frames in it
        std::vector<Shown> shown;
        std::vector<AVPacket*> held;  // encoded while an earlier segment was not yet written
        bool done = false;            // encoded (or given up after a failure)
    };
    static constexpr size_t PixelBytes = SourceWidth * SourceHeight, ShownBytes = PixelBytes + 768;
    const SegmentPlan* plan = nullptr;  // null: one encoder on the picture worker
    int segmentFrames = 0;
    size_t inFlightLimit = 1;
    std::unique_ptr<Segment> filling;
    std::mutex order;  // everything below; taken before `muxing`
    std::condition_variable orderChanged;
    std::deque<std::unique_ptr<Segment>> inFlight;  // not yet written, in stream order
    std::deque<Segment*> waiting;                   // of those, not yet taken by an encoder thread
    bool closingSegments = false;                   // no more segments will come
    bool abandon = false;                           // the file is given up: no more encoding
    std::string segmentError;                       // the first failure
    std::vector<std::thread> segmentEncoders;

    void startSegments() {
        const long cores = std::max(1u, std::thread::hardware_concurrency());
        const long pixels = long(settings.width) * settings.height;
        inFlightLimit = size_t(std::max(2L, std::min(cores / SegmentThreads, InFlightPixels / pixels)));
        if (const char* forced = std::getenv(SegmentsInFlightVariable))
            inFlightLimit = size_t(std::clamp(std::atoi(forced), 1, 64));
        for (size_t i = 0; i < inFlightLimit; ++i) segmentEncoders.emplace_back([this] { encodeSegments(); });
    }

    // The demo's thread: `count` stream frames of this frame.
    bool addShown(const uint8_t* pixels, const uint8_t* dac6, int count, std::string& error) {
        while (count > 0) {
            if (!filling) {
                filling = std::make_unique<Segment>();
                filling->first = videoPts;
            }
            const int n = std::min(count, segmentFrames - filling->frames);
            std::vector<Shown>& shown = filling->shown;
            if (shown.empty() || std::memcmp(shown.back().frame.data(), pixels, PixelBytes) != 0 ||
                std::memcmp(shown.back().frame.data() + PixelBytes, dac6, 768) != 0) {
                shown.push_back({std::vector<uint8_t>(ShownBytes), 0});
                std::memcpy(shown.back().frame.data(), pixels, PixelBytes);
                std::memcpy(shown.back().frame.data() + PixelBytes, dac6, 768);
            }
            shown.back().count += n;
            filling->frames += n;
            videoPts += n;
            count -= n;
            if (filling->frames == segmentFrames && !submitSegment(error)) return false;
        }
        return true;
    }

    bool submitSegment(std::string& error) {
        std::unique_lock<std::mutex> hold(order);
        orderChanged.wait(hold, [&] { return inFlight.size() < inFlightLimit || !segmentError.empty(); });
        if (!segmentError.empty()) {
            error = segmentError;
            return false;
        }
        waiting.push_back(filling.get());
        inFlight.push_back(std::move(filling));
        orderChanged.notify_all();
        return true;
    }

    // The last segment, however short, then every segment written.
    bool finishSegments(std::string& error) {
        if (filling && !submitSegment(error)) return false;
        std::unique_lock<std::mutex> hold(order);
        orderChanged.wait(hold, [&] { return inFlight.empty() || !segmentError.empty(); });
        if (segmentError.empty()) return true;
        error = segmentError;
        return false;
    }

    void stopSegments() {
        {
            std::lock_guard<std::mutex> hold(order);
            closingSegments = true;
            abandon = abandon || !inFlight.empty();
        }
        orderChanged.notify_all();
        for (std::thread& t : segmentEncoders) t.join();
        segmentEncoders.clear();
        for (auto& segment : inFlight)
            for (AVPacket*& p : segment->held) av_packet_free(&p);
        inFlight.clear();
    }

    // An encoder thread: segments in turn until no more come.
    void encodeSegments() {
        for (;;) {
            std::unique_lock<std::mutex> hold(order);
            orderChanged.wait(hold, [&] { return closingSegments || !waiting.empty(); });
            if (waiting.empty()) return;
            Segment& segment = *waiting.front();
            waiting.pop_front();
            const bool skip = abandon || !segmentError.empty();
            hold.unlock();
            std::string why;
            const bool ok = skip || encodeSegment(segment, why);
            hold.lock();
            if (!ok && segmentError.empty()) segmentError = why;
            segment.done = true;
            writeReady();
            hold.unlock();
            orderChanged.notify_all();
        }
    }

    // With `order` held: the held packets of the first segments not yet
    // written, and those of them that are done off the list.
    void writeReady() {
        while (!inFlight.empty()) {
            Segment& head = *inFlight.front();
            for (AVPacket*& p : head.held) {
                writeVideo(p);
                av_packet_free(&p);
            }
            head.held.clear();
            if (!head.done) return;
            inFlight.pop_front();
        }
    }

    // With `order` held: one packet to the muxer, unless the file is given up.
    void writeVideo(AVPacket* p) {
        if (!segmentError.empty() || abandon) return;
        std::lock_guard<std::mutex> hold(muxing);
        int ret = av_interleaved_write_frame(format, p);
        if (ret < 0) fail(segmentError, "cannot write " + settings.path, ret);
    }

    // One packet of a segment's encoder: stamped in the stream, then written
    // or held.
    void emit(Segment& segment, AVPacket* p) {
        if (p->pts != AV_NOPTS_VALUE) p->pts += segment.first;
        if (p->dts != AV_NOPTS_VALUE) p->dts += segment.first;
        av_packet_rescale_ts(p, AVRational{settings.fps.den, settings.fps.num}, videoStream->time_base);
        p->stream_index = videoStream->index;
        std::lock_guard<std::mutex> hold(order);
        if (inFlight.front().get() == &segment) {
            writeReady();
            writeVideo(p);
            av_packet_unref(p);
            return;
        }
        AVPacket* kept = av_packet_alloc();
        if (!kept) {
            if (segmentError.empty()) fail(segmentError, "cannot encode video", AVERROR(ENOMEM));
            return;
        }
        av_packet_move_ref(kept, p);
        segment.held.push_back(kept);
    }

    // A segment through an encoder of its own.
    bool encodeSegment(Segment& segment, std::string& error) {
        AVDictionary* options = nullptr;
        AVCodecContext* codec = newVideoContext(&options, error);
        int ret = codec ? avcodec_open2(codec, codec->codec, &options) : 0;
        av_dict_free(&options);
        AVFrame* picture = codec && ret >= 0 ? newPicture(error) : nullptr;
        AVPacket* out = av_packet_alloc();
        bool ok = picture && out;
        if (codec && ret < 0) fail(error, std::string("cannot open the ") + codec->codec->name + " encoder", ret);
        else if (codec && picture && !out) fail(error, "cannot encode video", AVERROR(ENOMEM));
        // Every segment's stream headers must be the ones in the file.
        const AVCodecParameters* header = videoStream->codecpar;
        if (ok && (codec->extradata_size != header->extradata_size ||
                   (header->extradata_size &&
                    std::memcmp(codec->extradata, header->extradata, size_t(header->extradata_size)) != 0))) {
            error = std::string("the ") + codec->codec->name + " encoder's stream headers differ between segments";
            ok = false;
        }
        int64_t pts = 0;
        auto send = [&](AVFrame* frame) {
            int r = avcodec_send_frame(codec, frame);
            while (r >= 0) {
                r = avcodec_receive_packet(codec, out);
                if (r >= 0) emit(segment, out);
            }
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            return fail(error, std::string("cannot encode with ") + codec->codec->name, r);
        };
        for (size_t i = 0; ok && i < segment.shown.size(); ++i) {
            const Shown& shown = segment.shown[i];
            ret = av_frame_make_writable(picture);
            if (ret < 0) {
                ok = fail(error, "cannot encode video", ret);
                break;
            }
            Planes planes;
            for (int p = 0; p < 3; ++p) {
                planes.data[p] = picture->data[p];
                planes.stride[p] = picture->linesize[p];
            }
            drawPlanes(shown.frame.data(), shown.frame.data() + PixelBytes, settings.width, settings.height,
                       container->planes, planes);
            for (int k = 0; ok && k < shown.count; ++k) {
                picture->pts = pts++;
                ok = send(picture);
            }
        }
        std::vector<Shown>().swap(segment.shown);  // the demo's frames are no longer needed
        ok = ok && send(nullptr);
        av_packet_free(&out);
        av_frame_free(&picture);
        avcodec_free_context(&codec);
        return ok;
    }

    bool drainWorkers(std::string& error) {
        bool picturesOk = pictures.drain(error);
        return sounds.drain(error) && picturesOk;
    }

    bool encodePicture(Job& job, std::string& error) {
        for (int k = 0; k < job.count; ++k) {
            job.picture->pts = videoPts++;
            if (!encode(video, videoStream, job.picture, packet, error)) return false;
        }
        return true;
    }

    bool encodeSoundJob(Job& job, std::string& error) {
        pending.insert(pending.end(), job.sound.begin(), job.sound.end());
        const int whole = samples->nb_samples;
        while (pending.size() >= 2 * size_t(whole))
            if (!encodeSound(whole, error)) return false;
        return true;
    }

    ~State() {
        std::string ignored;
        stopSegments();
        drainWorkers(ignored);
        for (AVFrame*& f : ring) av_frame_free(&f);
        av_frame_free(&samples);
        av_packet_free(&packet);
        av_packet_free(&soundPacket);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
        if (!finished && !temp.empty()) ::unlink(temp.c_str());
        keepOnInterrupt();
    }

    bool fail(std::string& error, const std::string& what, int code) {
        error = what + ": " + avError(code);
        return false;
    }

    // Sends one frame (or the flush, nullptr) and writes every packet that comes out.
    bool encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, AVPacket* out, std::string& error) {
        int ret = avcodec_send_frame(codec, frame);
        if (ret < 0) return fail(error, std::string("cannot encode with ") + codec->codec->name, ret);
        for (;;) {
            ret = avcodec_receive_packet(codec, out);
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
            if (ret < 0) return fail(error, std::string("cannot encode with ") + codec->codec->name, ret);
            av_packet_rescale_ts(out, codec->time_base, stream->time_base);
            out->stream_index = stream->index;
            std::lock_guard<std::mutex> hold(muxing);
            ret = av_interleaved_write_frame(format, out);
            if (ret < 0) return fail(error, "cannot write " + settings.path, ret);
        }
    }

    // Encodes `frames` stereo frames from the front of `pending`.
    bool encodeSound(int frames, std::string& error) {
        int ret = av_frame_make_writable(samples);
        if (ret < 0) return fail(error, "cannot encode sound", ret);
        samples->nb_samples = frames;
        const int16_t* in = pending.data();
        switch (audio->sample_fmt) {
        case AV_SAMPLE_FMT_S16: std::memcpy(samples->data[0], in, size_t(frames) * 4); break;
        case AV_SAMPLE_FMT_FLTP:
            for (int c = 0; c < 2; ++c) {
                float* out = reinterpret_cast<float*>(samples->data[c]);
                for (int i = 0; i < frames; ++i) out[i] = float(in[2 * i + c]) / 32768.0f;
            }
            break;
        default:  // AV_SAMPLE_FMT_FLT, interleaved
            for (int i = 0; i < 2 * frames; ++i)
                reinterpret_cast<float*>(samples->data[0])[i] = float(in[i]) / 32768.0f;
            break;
        }
        samples->pts = audioPts + soundShift;
        audioPts += frames;
        pending.erase(pending.begin(), pending.begin() + 2 * size_t(frames));
        return encode(audio, audioStream, samples, soundPacket, error);
    }

    bool openVideo(std::string& error);
    AVCodecContext* newVideoContext(AVDictionary** options, std::string& error);
    AVFrame* newPicture(std::string& error);
    bool openAudio(std::string& error);

    const AVCodec* findEncoder(const char* name, std::string& error) {
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        if (!codec) error = std::string("this FFmpeg has no ") + name + " encoder for " + container->extension;
        return codec;
    }

    // Opens the encoder and adds its stream to the file.
    AVStream* openStream(AVCodecContext* codec, AVDictionary** options, const char* what, std::string& error) {
        if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int ret = avcodec_open2(codec, codec->codec, options);
        if (ret < 0) {
            fail(error, std::string("cannot open the ") + codec->codec->name + " encoder", ret);
            return nullptr;
        }
        AVStream* stream = avformat_new_stream(format, nullptr);
        ret = stream ? avcodec_parameters_from_context(stream->codecpar, codec) : AVERROR(ENOMEM);
        if (ret < 0) {
            fail(error, std::string("cannot add the ") + what + " stream", ret);
            return nullptr;
        }
        stream->time_base = codec->time_base;
        return stream;
    }
};

Encoder::~Encoder() = default;

// A video encoder context of the settings, not yet opened, and its options.
AVCodecContext* Encoder::State::newVideoContext(AVDictionary** options, std::string& error) {
    const AVCodec* codec = findEncoder(container->videoEncoder, error);
    if (!codec) return nullptr;
    AVCodecContext* video = avcodec_alloc_context3(codec);
    if (!video) {
        fail(error, "cannot make the video encoder", AVERROR(ENOMEM));
        return nullptr;
    }
    video->width = settings.width;
    video->height = settings.height;
    video->time_base = AVRational{settings.fps.den, settings.fps.num};
    video->framerate = AVRational{settings.fps.num, settings.fps.den};
    // The demo's own 320x200 pixels are shown taller than wide, at 4:3: each
    // is 5:6 (width to height). Any other frame holds the 4:3 picture in square pixels.
    const bool raw = settings.width == SourceWidth && settings.height == SourceHeight;
    video->sample_aspect_ratio = raw ? AVRational{5, 6} : AVRational{1, 1};
    video->thread_count = plan ? SegmentThreads : 0;  // unsegmented: as many as the encoder finds useful
    if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (container->planes == PlaneFormat::yuv420p) {
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        video->color_range = AVCOL_RANGE_MPEG;
        video->colorspace = AVCOL_SPC_BT709;
        video->color_primaries = AVCOL_PRI_BT709;
        video->color_trc = AVCOL_TRC_BT709;
        const bool x264 = std::strcmp(codec->name, "libx264") == 0;
        const std::string preset = settings.preset.empty() ? container->defaultPreset : settings.preset;
        if (settings.crf >= 0) av_dict_set_int(options, "crf", settings.crf, 0);
        else av_dict_set_int(options, x264 ? "qp" : "crf", container->defaultCrf, 0);
        if (x264) {
            av_dict_set(options, "preset", preset.c_str(), 0);
            if (!settings.level.empty()) {
                av_dict_set(options, "profile", "high", 0);
                av_dict_set(options, "level", settings.level.c_str(), 0);
            }
        } else {
            // libvpx: constant quality; the preset is the speed, 0 to 5 on the
            // "good" deadline (where faster speeds do not exist) and 6 to 8 on
            // the real-time one. Rows of 64x64 blocks are encoded on threads
            // of their own, in tile columns at least 256 pixels wide.
            video->bit_rate = 0;
            // A key frame at each segment's start and none forced inside it
            // (libvpx's own default is one every 128 frames).
            if (plan) video->gop_size = segmentFrames;
            const bool realtime = std::atoi(preset.c_str()) >= 6;
            av_dict_set(options, "deadline", realtime ? "realtime" : "good", 0);
            av_dict_set(options, "cpu-used", preset.c_str(), 0);
            av_dict_set(options, "row-mt", "1", 0);
            // Real time looks no frames ahead; saying so saves the 100 MB
            // of lookahead frames libvpx would hold anyway at 1600x1200.
            if (realtime) av_dict_set(options, "lag-in-frames", "0", 0);
            int tiles = 0;
            while (tiles < 6 && (settings.width >> (tiles + 1)) >= 256) ++tiles;
            av_dict_set_int(options, "tile-columns", tiles, 0);
            if (!plan) video->thread_count = int(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
        }
    } else {
        // FFV1 version 3 in RGB: lossless, every frame a key frame, cut in
        // slices so that it encodes on several threads, with the range coder
        // (about 40% smaller than the default Golomb-Rice codes here).
        av_dict_set(options, "coder", "1", 0);
        video->pix_fmt = AV_PIX_FMT_BGR0;
        video->colorspace = AVCOL_SPC_RGB;  // the demo's colours: sRGB, full range
        video->color_range = AVCOL_RANGE_JPEG;
        video->color_primaries = AVCOL_PRI_BT709;
        video->color_trc = AVCOL_TRC_IEC61966_2_1;
        video->level = 3;
        video->gop_size = 1;
        video->slices = 16;
        video->thread_type = FF_THREAD_SLICE;
    }
    return video;
}

AVFrame* Encoder::State::newPicture(std::string& error) {
    AVFrame* picture = av_frame_alloc();
    int ret = picture ? 0 : AVERROR(ENOMEM);
    if (picture) {
        picture->format = container->planes == PlaneFormat::yuv420p ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGR0;
        picture->width = settings.width;
        picture->height = settings.height;
        ret = av_frame_get_buffer(picture, 0);
    }
    if (ret < 0) {
        av_frame_free(&picture);
        fail(error, "cannot allocate a video frame", ret);
    }
    return picture;
}

bool Encoder::State::openVideo(std::string& error) {
    for (const SegmentPlan& p : SegmentPlans)
        if (std::strcmp(p.encoder, container->videoEncoder) == 0 &&
            long(settings.width) * settings.height <= BigFramePixels)
            plan = &p;
    if (plan) segmentFrames = std::max(1, int(plan->seconds * settings.fps.num / settings.fps.den + 0.5));
    AVDictionary* options = nullptr;
    video = newVideoContext(&options, error);
    if (video) videoStream = openStream(video, &options, "video", error);
    av_dict_free(&options);
    if (!videoStream) return false;
    videoStream->avg_frame_rate = video->framerate;
    videoStream->sample_aspect_ratio = video->sample_aspect_ratio;
    if (plan) return true;
    for (size_t i = 0; i < RingLength; ++i) {
        ring.push_back(newPicture(error));
        if (!ring.back()) return false;
    }
    return true;
}

// The encoder's sample formats, ended by AV_SAMPLE_FMT_NONE, or null when it
// does not say. FFmpeg 7.1 (libavcodec 61.13) asks through
// avcodec_get_supported_config and deprecates the codec's own list, which
// older releases (FFmpeg 5.1 in Debian 12) have alone.
static const AVSampleFormat* supportedSampleFormats(const AVCodecContext* context, const AVCodec* codec) {
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100)
    const void* formats = nullptr;
    int count = 0;
    if (avcodec_get_supported_config(context, codec, AV_CODEC_CONFIG_SAMPLE_FORMAT, 0, &formats, &count) < 0)
        return nullptr;
    return static_cast<const AVSampleFormat*>(formats);
#else
    (void)context;
    return codec->sample_fmts;
#endif
}

// Whether this libavformat's WebM muxer adds the sound's priming (CodecDelay)
// to each sound time it stores and takes the negative times that leaves.
// Asked of the library that runs, not the headers built against: the module
// may meet another release. Releases up to 59.30.100 (FFmpeg 5.1 in Debian
// 12) shift every stream instead; FFmpeg 7.1 (Debian 13) takes them.
static bool webmMuxerTakesPriming() { return avformat_version() > AV_VERSION_INT(59, 30, 100); }

bool Encoder::State::openAudio(std::string& error) {
    const AVCodec* codec = findEncoder(container->audioEncoder, error);
    if (!codec) return false;
    audio = avcodec_alloc_context3(codec);
    // The first of the formats we can feed that the encoder takes.
    audio->sample_fmt = AV_SAMPLE_FMT_NONE;
    const AVSampleFormat* formats = supportedSampleFormats(audio, codec);
    for (AVSampleFormat wanted : {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT})
        for (const AVSampleFormat* f = formats; f && *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == wanted && audio->sample_fmt == AV_SAMPLE_FMT_NONE) audio->sample_fmt = wanted;
    if (audio->sample_fmt == AV_SAMPLE_FMT_NONE) {
        error = std::string("the ") + codec->name + " encoder takes no sample format we can give it";
        return false;
    }
    audio->sample_rate = int(settings.audioRate);
    av_channel_layout_default(&audio->ch_layout, 2);
    audio->time_base = AVRational{1, int(settings.audioRate)};
    if (container->audioBitRate)
        audio->bit_rate = settings.audioBitRate ? settings.audioBitRate : container->audioBitRate;
    audioStream = openStream(audio, nullptr, "sound", error);
    if (!audioStream) return false;
    if (std::strcmp(container->muxer, "webm") == 0 && !webmMuxerTakesPriming()) soundShift = audio->initial_padding;
    samples = av_frame_alloc();
    samples->format = audio->sample_fmt;
    samples->sample_rate = audio->sample_rate;
    av_channel_layout_copy(&samples->ch_layout, &audio->ch_layout);
    samples->nb_samples = audio->frame_size > 0 ? audio->frame_size : 1024;
    int ret = av_frame_get_buffer(samples, 0);
    if (ret < 0) return fail(error, "cannot allocate a sound frame", ret);
    return true;
}

bool Encoder::open(const VideoSettings& settings, std::string& error) {
    av_log_set_level(AV_LOG_ERROR);  // the libraries' chatter off; our own errors are one line
    s = std::make_unique<State>();
    State& st = *s;
    st.settings = settings;
    st.container = containerOf(settings.path);
    const Container* c = st.container;
    if (!c) {
        error = "--video " + settings.path + ": the name must end in .mp4, .mkv or .webm";
        return false;
    }
    if (c->planes == PlaneFormat::yuv420p && (settings.width % 2 || settings.height % 2)) {
        error = std::string("--scale ") + std::to_string(settings.width) + "x" + std::to_string(settings.height) +
                ": " + c->extension + " needs an even width and height";
        return false;
    }
    if (c->defaultCrf < 0 && (settings.crf >= 0 || !settings.preset.empty())) {
        error = std::string("--crf and --preset do not apply to ") + c->extension + ", which is lossless";
        return false;
    }
    if (settings.crf > c->maxCrf) {
        error = std::string("--crf for ") + c->extension + " must be from 0 to " + std::to_string(c->maxCrf);
        return false;
    }
    if (!settings.preset.empty()) {
        bool known = false;
        if (std::strcmp(c->videoEncoder, "libx264") == 0) {
            for (const char* p : X264Presets) known = known || settings.preset == p;
        } else {
            known = settings.preset.size() == 1 && settings.preset[0] >= '0' && settings.preset[0] <= '8';
        }
        if (!known) {
            error =
                "--preset " + settings.preset + ": " + c->extension +
                (std::strcmp(c->videoEncoder, "libx264") == 0
                     ? " takes ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, veryslow or placebo"
                     : " takes a speed from 0 (slowest) to 8 (fastest)");
            return false;
        }
    }
    struct stat info;
    if (stat(settings.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = "cannot write " + settings.path + ": " + std::strerror(EISDIR);
        return false;
    }
    st.temp = settings.path + ".partial";
    int ret = avformat_alloc_output_context2(&st.format, nullptr, c->muxer, st.temp.c_str());
    if (ret < 0 || !st.format) return st.fail(error, "cannot make a " + std::string(c->muxer) + " file", ret);
    // No random segment id (Matroska, WebM) and no library version: the same
    // frames and sound give the same bytes on every run.
    st.format->flags |= AVFMT_FLAG_BITEXACT;
    ret = avio_open(&st.format->pb, st.temp.c_str(), AVIO_FLAG_WRITE);
    if (ret < 0) {
        st.temp.clear();  // nothing was made
        return st.fail(error, "cannot write " + settings.path, ret);
    }
    removeOnInterrupt(st.temp);
    if (!st.openVideo(error) || !st.openAudio(error)) return false;
    st.packet = av_packet_alloc();
    st.soundPacket = av_packet_alloc();
    // The muxer interleaves by time: with segments the pictures come seconds
    // after their sound, which it waits for (by default it would give up
    // after 10 s and the file would depend on the timing).
    if (st.plan) st.format->max_interleave_delta = 0;
    AVDictionary* options = nullptr;
    if (std::strcmp(c->muxer, "mp4") == 0) av_dict_set(&options, "movflags", "+faststart", 0);
    ret = avformat_write_header(st.format, &options);
    av_dict_free(&options);
    if (ret < 0) return st.fail(error, "cannot write " + settings.path, ret);
    if (st.plan) {
        avcodec_free_context(&st.video);  // it gave the stream its headers; each segment has its own encoder
        st.startSegments();
    } else {
        st.pictures.start([&st](State::Job& job, std::string& why) { return st.encodePicture(job, why); });
    }
    st.sounds.start([&st](State::Job& job, std::string& why) { return st.encodeSoundJob(job, why); });
    return true;
}

bool Encoder::frame(const uint8_t* pixels, const uint8_t* dac6, int count, std::string& error) {
    State& st = *s;
    if (count <= 0) return true;
    if (st.plan) return st.addShown(pixels, dac6, count, error);
    AVFrame* picture = st.ring[st.nextSlot++ % State::RingLength];
    int ret = av_frame_make_writable(picture);  // a copy only if an encoder still holds it
    if (ret < 0) return st.fail(error, "cannot encode video", ret);
    Planes planes;
    for (int p = 0; p < 3; ++p) {
        planes.data[p] = picture->data[p];
        planes.stride[p] = picture->linesize[p];
    }
    drawPlanes(pixels, dac6, st.settings.width, st.settings.height, st.container->planes, planes);
    State::Job job;
    job.picture = picture;
    job.count = count;
    return st.pictures.push(std::move(job), error);
}

bool Encoder::sound(const int16_t* stereo, size_t frames, std::string& error) {
    if (frames == 0) return true;
    State::Job job;
    job.sound.assign(stereo, stereo + 2 * frames);
    return s->sounds.push(std::move(job), error);
}

bool Encoder::finish(std::string& error) {
    State& st = *s;
    if (st.plan) {
        const bool written = st.finishSegments(error);
        st.stopSegments();
        if (!written) return false;
    }
    if (!st.drainWorkers(error)) return false;
    // The last sound frame may be shorter than the rest.
    if (!st.pending.empty() && !st.encodeSound(int(st.pending.size() / 2), error)) return false;
    if (!st.plan && !st.encode(st.video, st.videoStream, nullptr, st.packet, error)) return false;
    if (!st.encode(st.audio, st.audioStream, nullptr, st.soundPacket, error)) return false;
    int ret = av_write_trailer(st.format);
    if (ret < 0) return st.fail(error, "cannot write " + st.settings.path, ret);
    ret = avio_closep(&st.format->pb);
    if (ret < 0) return st.fail(error, "cannot write " + st.settings.path, ret);
    if (std::rename(st.temp.c_str(), st.settings.path.c_str()) != 0) {
        error = "cannot write " + st.settings.path + ": " + std::strerror(errno);
        return false;
    }
    st.finished = true;
    keepOnInterrupt();
    struct stat info;
    st.bytes = stat(st.settings.path.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
    return true;
}

uint64_t Encoder::bytesWritten() const { return s ? s->bytes : 0; }

std::unique_ptr<VideoWriter> newVideoWriter() { return std::make_unique<Encoder>(); }

}  // namespace demo::tools
