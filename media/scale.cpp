#include "media/scale.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "base/codepath.h"
#include "platform/platform.h"

namespace demo::tools {

namespace {

bool parseSide(const std::string& text, int& out) {
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > kMaxScaleSide) return false;
    out = value;
    return true;
}

// Two across rows blended down: (top * (256 - weight) + bottom * weight) /
// 65536 rounded to nearest. Off a blend (weight 0) that is (top + 128) / 256,
// in 16 bits (top is at most 65280). One body, compiled for the baseline and
// for AVX2 (the compiler vectorises both).
[[gnu::always_inline]] inline void blendDownBody(const uint16_t* __restrict top, const uint16_t* __restrict bottom,
                                                 uint32_t weight, size_t count, uint8_t* __restrict dst) {
    if (weight == 0) {
        for (size_t x = 0; x < count; ++x) dst[x] = uint8_t(uint16_t(top[x] + 128) >> 8);
        return;
    }
    const uint32_t keep = 256 - weight;
    for (size_t x = 0; x < count; ++x) dst[x] = uint8_t((top[x] * keep + bottom[x] * weight + 32768) >> 16);
}

void blendDownBaseline(const uint16_t* top, const uint16_t* bottom, uint32_t weight, size_t count, uint8_t* dst) {
    blendDownBody(top, bottom, weight, count, dst);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void blendDownAvx2(const uint16_t* top, const uint16_t* bottom, uint32_t weight,
                                                   size_t count, uint8_t* dst) {
    blendDownBody(top, bottom, weight, count, dst);
}
#endif

void blendDown(const uint16_t* top, const uint16_t* bottom, uint32_t weight, size_t count, uint8_t* dst) {
#if defined(__x86_64__) || defined(__i386__)
    if (codePath() >= CodePath::Avx2) return blendDownAvx2(top, bottom, weight, count, dst);
#endif
    blendDownBaseline(top, bottom, weight, count, dst);
}

}  // namespace

bool parseScale(const std::string& word, ScaleSize& out, std::string& error) {
    if (word == "auto") {
        out = {1600, 1200};
        return true;
    }
    if (word == "1") {
        out = {320, 200};
        return true;
    }
    size_t x = word.find_first_of("xX");
    ScaleSize size;
    if (x != std::string::npos && parseSide(word.substr(0, x), size.width) &&
        parseSide(word.substr(x + 1), size.height)) {
        out = size;
        return true;
    }
    error = "--scale must be auto, 1 or WxH (each from 1 to " + std::to_string(kMaxScaleSide) + "), not '" + word + "'";
    return false;
}

PictureRect pictureRect(int sourceWidth, int sourceHeight, int width, int height) {
    if (width == sourceWidth && height == sourceHeight) return {0, 0, width, height};
    PictureRect r{0, 0, width, height};
    // Compare width/height with 4/3 exactly; the other side is rounded to nearest.
    if (int64_t(width) * 3 > int64_t(height) * 4) r.width = std::max(1, int((int64_t(height) * 8 + 3) / 6));
    else if (int64_t(width) * 3 < int64_t(height) * 4) r.height = std::max(1, int((int64_t(width) * 6 + 4) / 8));
    r.x = (width - r.width) / 2;
    r.y = (height - r.height) / 2;
    return r;
}

AxisTaps axisTaps(int source, int output) {
    // Nearest-neighbour to `blocks` times the source (the smallest multiple
    // not below the output), then linear down to the output. Output pixel i's
    // centre lies at ((2i + 1) * wide - output) / (2 * output) in the wide
    // image, counted from the first pixel's centre.
    const int64_t blocks = (output + source - 1) / source;
    const int64_t wide = blocks * source;
    const int64_t unit = 2 * int64_t(output);
    AxisTaps taps;
    taps.first.resize(output);
    taps.second.resize(output);
    taps.weight.resize(output);
    for (int i = 0; i < output; ++i) {
        int64_t at = std::max<int64_t>(0, (2 * int64_t(i) + 1) * wide - output);
        int64_t p0 = at / unit, p1 = std::min(p0 + 1, wide - 1);
        int first = int(p0 / blocks), second = int(p1 / blocks);
        int weight = first == second ? 0 : int((at % unit * 256 + unit / 2) / unit);
        if (weight == 0) second = first;  // on a pixel: no blend (and no second tap to read)
        if (weight == 256) first = second, weight = 0;
        taps.first[i] = first;
        taps.second[i] = second;
        taps.weight[i] = weight;
    }
    return taps;
}

namespace {

// The threads forEachBand runs its bands on, started at the first call and
// kept: a frame a few milliseconds long cannot afford to start threads. One
// job at a time; the calling thread works on its bands too and returns when
// every band is done. A second caller while a job runs does its work alone.
class BandPool {
public:
    explicit BandPool(int helpers) {
        for (int i = 0; i < helpers; ++i) threads.emplace_back([this] { serve(); });
    }
    ~BandPool() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread& t : threads) t.join();
    }

    // False when another job is running.
    bool run(const std::vector<std::pair<int, int>>& list, const std::function<void(int, int)>& fn) {
        std::unique_lock<std::mutex> hold(lock);
        if (work) return false;
        work = &fn;
        bands = &list;
        next = finished = 0;
        wake.notify_all();
        take(hold);
        done.wait(hold, [&] { return finished == bands->size(); });
        work = nullptr;
        return true;
    }

private:
    // Works on bands until none is left to start; `hold` is locked around it.
    void take(std::unique_lock<std::mutex>& hold) {
        while (work && next < bands->size()) {
            const std::pair<int, int> band = (*bands)[next++];
            const std::function<void(int, int)>* fn = work;
            hold.unlock();
            (*fn)(band.first, band.second);
            hold.lock();
            if (++finished == bands->size()) done.notify_all();
        }
    }

    void serve() {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            wake.wait(hold, [&] { return stopping || (work && next < bands->size()); });
            if (stopping) return;
            take(hold);
        }
    }

    std::mutex lock;
    std::condition_variable wake, done;
    const std::function<void(int, int)>* work = nullptr;  // the job running, if any
    const std::vector<std::pair<int, int>>* bands = nullptr;
    size_t next = 0, finished = 0;  // bands started, bands done
    bool stopping = false;
    std::vector<std::thread> threads;
};

int bandCores() { return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)); }

}  // namespace

void forEachBand(int rows, int align, const std::function<void(int, int)>& work, int least) {
    // A band costs a wake-up of a thread: bands are not made too small.
    static const int cores = bandCores();
    align = std::max(align, 1);
    const int count = std::clamp(rows / std::max(least, 1), 1, cores);
    if (count <= 1) {
        if (rows > 0) work(0, rows);
        return;
    }
    const int per = (rows / count + align - 1) / align * align;
    std::vector<std::pair<int, int>> bands;
    for (int first = 0; first < rows; first += per) bands.emplace_back(first, std::min(rows, first + per));
    static BandPool pool(cores - 1);
    if (pool.run(bands, work)) return;
    for (const auto& band : bands) work(band.first, band.second);
}

Scaler::Scaler(int sourceWidth, int sourceHeight, int width, int height)
    : srcWidth(std::max(sourceWidth, 0)),
      srcHeight(std::max(sourceHeight, 0)),
      frameWidth(std::max(width, 0)),
      frameHeight(std::max(height, 0)) {
    columnOf.assign(size_t(frameWidth), 0);
    if (srcWidth == 0 || srcHeight == 0 || frameWidth == 0 || frameHeight == 0) {
        rect = {0, 0, 0, 0};
        for (auto& plane : across) plane.assign(1, 0);
        return;
    }
    rect = pictureRect(srcWidth, srcHeight, frameWidth, frameHeight);
    ty = axisTaps(srcHeight, rect.height);
    const AxisTaps picture = axisTaps(srcWidth, rect.width);
    // The distinct columns: a run of picture columns with the same taps
    // holds the same pixels. The last distinct column is black, for the bars.
    for (int x = 0; x < rect.width; ++x) {
        if (x == 0 || picture.first[x] != picture.first[x - 1] || picture.second[x] != picture.second[x - 1] ||
            picture.weight[x] != picture.weight[x - 1]) {
            tx.first.push_back(picture.first[x]);
            tx.second.push_back(picture.second[x]);
            tx.weight.push_back(picture.weight[x]);
        }
        columnOf[size_t(rect.x + x)] = int(tx.first.size()) - 1;
    }
    const int black = int(tx.first.size());
    distinct = black + 1;
    for (int x = 0; x < frameWidth; ++x)
        if (x < rect.x || x >= rect.x + rect.width) columnOf[size_t(x)] = black;
    for (auto& plane : across) plane.assign(size_t(srcHeight) * size_t(distinct), 0);
    // The spread's chunks: whole chunks of 16 picture columns whose 16 values
    // from the base lie within the row (the rest is spread column by column).
    for (int x = 0; x + 16 <= rect.width; x += 16) {
        const int base = columnOf[size_t(rect.x + x)];
        if (base + 16 > distinct) break;
        chunkBase.push_back(base);
        for (int k = 0; k < 16; ++k) chunkMask.push_back(uint8_t(columnOf[size_t(rect.x + x + k)] - base));
    }
}

Scaler::Scaler(const RgbImage& source, int width, int height) : Scaler(source.width, source.height, width, height) {
    load(source);
}

// Across first: every source row blended to the distinct columns, kept
// unrounded (value * 256, 8-bit weights, at most 65280). colour(row, column)
// gives the source pixel's three bytes.
template <typename Colour>
void Scaler::acrossPass(const uint8_t* pixels, Colour colour) {
    if (srcWidth == 0 || srcHeight == 0 || frameWidth == 0 || frameHeight == 0) return;
    const int count = distinct - 1;  // the black column stays 0
    const size_t w = size_t(distinct);
    const int least = int(std::max<int64_t>(1, 100000 / (int64_t(distinct) * 3)));  // some 100000 values a band
    forEachBand(
        srcHeight, 1,
        [&](int first, int end) {
            const int* a0 = tx.first.data();
            const int* b0 = tx.second.data();
            const int* wt0 = tx.weight.data();
            for (int sy = first; sy < end; ++sy) {
                const uint8_t* src = pixels + size_t(sy) * size_t(srcWidth) * (colour.indexed ? 1 : 3);
                uint16_t* __restrict red = &across[0][size_t(sy) * w];
                uint16_t* __restrict green = &across[1][size_t(sy) * w];
                uint16_t* __restrict blue = &across[2][size_t(sy) * w];
                for (int x = 0; x < count; ++x) {
                    const uint8_t* a = colour(src, a0[x]);
                    const uint8_t* b = colour(src, b0[x]);
                    const int wx = wt0[x], keep = 256 - wx;
                    red[x] = uint16_t(a[0] * keep + b[0] * wx);
                    green[x] = uint16_t(a[1] * keep + b[1] * wx);
                    blue[x] = uint16_t(a[2] * keep + b[2] * wx);
                }
            }
        },
        least);
}

namespace {

// Source pixels as RGB bytes, or as palette indices.
struct RgbColour {
    static constexpr bool indexed = false;
    const uint8_t* operator()(const uint8_t* row, int x) const { return row + 3 * x; }
};
struct IndexedColour {
    static constexpr bool indexed = true;
    const uint8_t (*palette)[3];
    const uint8_t* operator()(const uint8_t* row, int x) const { return palette[row[x]]; }
};

}  // namespace

void Scaler::load(const RgbImage& source) {
    if (source.width != srcWidth || source.height != srcHeight) return;
    acrossPass(source.rgb.data(), RgbColour{});
}

void Scaler::loadIndexed(const uint8_t* pixels, const uint8_t* dac6) {
    uint8_t palette[256][3];
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) palette[i][c] = host::dacTo8(dac6[3 * i + c]);
    acrossPass(pixels, IndexedColour{palette});
}

void Scaler::distinctRow(int y, uint8_t* red, uint8_t* green, uint8_t* blue) const {
    uint8_t* out[3] = {red, green, blue};
    const int i = y - rect.y;
    if (i < 0 || i >= rect.height) {
        for (uint8_t* o : out) std::memset(o, 0, size_t(distinct));
        return;
    }
    // Down: two of the across rows blended, the 16-bit product rounded to nearest.
    const size_t w = size_t(distinct);
    const uint32_t wy = uint32_t(ty.weight[i]);
    for (int c = 0; c < 3; ++c) blendDown(&across[c][ty.first[i] * w], &across[c][ty.second[i] * w], wy, w, out[c]);
}

namespace {

// The spread's chunks by byte shuffle: 16 values loaded from the chunk's base
// and put in place by its mask.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void spreadChunksAvx2(const uint8_t* values, const int* base, const uint8_t* mask,
                                                      size_t chunks, uint8_t* dst) {
    for (size_t k = 0; k < chunks; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + base[k]));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + 16 * k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * k), _mm_shuffle_epi8(v, m));
    }
}
#endif
#if defined(__aarch64__)
void spreadChunksNeon(const uint8_t* values, const int* base, const uint8_t* mask, size_t chunks, uint8_t* dst) {
    for (size_t k = 0; k < chunks; ++k)
        vst1q_u8(dst + 16 * k, vqtbl1q_u8(vld1q_u8(values + base[k]), vld1q_u8(mask + 16 * k)));
}
#endif

// Whether a shuffle form runs at the code path in force; it then spreads the chunks.
bool spreadChunks(const uint8_t* values, const std::vector<int>& base, const std::vector<uint8_t>& mask, uint8_t* dst) {
#if defined(__x86_64__) || defined(__i386__)
    if (codePath() >= CodePath::Avx2) {
        spreadChunksAvx2(values, base.data(), mask.data(), base.size(), dst);
        return true;
    }
#elif defined(__aarch64__)
    if (codePath() >= CodePath::Vector) {
        spreadChunksNeon(values, base.data(), mask.data(), base.size(), dst);
        return true;
    }
#endif
    (void)values, (void)base, (void)mask, (void)dst;
    return false;
}

}  // namespace

void Scaler::spread(const uint8_t* values, uint8_t* dst) const {
    const int* column = columnOf.data();
    if (chunkBase.empty() || !spreadChunks(values, chunkBase, chunkMask, dst + rect.x)) {
        for (int x = 0; x < frameWidth; ++x) dst[x] = values[column[x]];
        return;
    }
    // The bars, and the picture's columns after its whole chunks.
    const uint8_t bar = values[distinct - 1];
    std::memset(dst, bar, size_t(rect.x));
    for (int x = rect.x + int(chunkBase.size()) * 16; x < rect.x + rect.width; ++x) dst[x] = values[column[x]];
    std::memset(dst + rect.x + rect.width, bar, size_t(frameWidth - rect.x - rect.width));
}

bool Scaler::sameRow(int a, int b) const {
    const int i = a - rect.y, j = b - rect.y;
    const bool barA = i < 0 || i >= rect.height, barB = j < 0 || j >= rect.height;
    if (barA || barB) return barA && barB;
    return ty.first[i] == ty.first[j] && ty.second[i] == ty.second[j] && ty.weight[i] == ty.weight[j];
}

RgbImage scaleImage(const RgbImage& source, int width, int height) {
    RgbImage out{width, height, std::vector<uint8_t>(size_t(width) * height * 3, 0)};
    if (source.width <= 0 || source.height <= 0 || width <= 0 || height <= 0) return out;
    const Scaler scaler(source, width, height);
    const size_t line = size_t(width) * 3;
    const int n = scaler.distinctColumns();
    forEachBand(height, 1, [&](int first, int end) {
        std::vector<uint8_t> planes(size_t(n) * 3), rows(size_t(width) * 3);
        uint8_t *r = planes.data(), *g = r + n, *b = g + n;
        uint8_t *wr = rows.data(), *wg = wr + width, *wb = wg + width;
        for (int y = first; y < end; ++y) {
            uint8_t* dst = &out.rgb[size_t(y) * line];
            if (y > first && scaler.sameRow(y, y - 1)) {
                std::memcpy(dst, dst - line, line);
                continue;
            }
            scaler.distinctRow(y, r, g, b);
            scaler.spread(r, wr);
            scaler.spread(g, wg);
            scaler.spread(b, wb);
            for (int x = 0; x < width; ++x) {
                dst[3 * x] = wr[x];
                dst[3 * x + 1] = wg[x];
                dst[3 * x + 2] = wb[x];
            }
        }
    });
    return out;
}

}  // namespace demo::tools
