#include "media/scale.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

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

RgbImage scaleImage(const RgbImage& source, int width, int height) {
    RgbImage out{width, height, std::vector<uint8_t>(size_t(width) * height * 3, 0)};
    if (source.width <= 0 || source.height <= 0 || width <= 0 || height <= 0) return out;
    PictureRect r = pictureRect(source.width, source.height, width, height);
    AxisTaps tx = axisTaps(source.width, r.width), ty = axisTaps(source.height, r.height);
    // Across first: every source row blended to the picture's width, kept
    // unrounded (value * 256, 8-bit weights, at most 65280).
    const size_t stride = size_t(source.width) * 3, across = size_t(r.width) * 3;
    std::vector<uint16_t> rows(size_t(source.height) * across);
    for (int sy = 0; sy < source.height; ++sy) {
        const uint8_t* src = &source.rgb[sy * stride];
        uint16_t* dst = &rows[sy * across];
        for (int x = 0; x < r.width; ++x) {
            const int x0 = tx.first[x] * 3, x1 = tx.second[x] * 3, wx = tx.weight[x];
            for (int c = 0; c < 3; ++c) *dst++ = uint16_t(src[x0 + c] * (256 - wx) + src[x1 + c] * wx);
        }
    }
    // Then down: two of those rows blended, the 16-bit product rounded to nearest.
    for (int y = 0; y < r.height; ++y) {
        const uint16_t* top = &rows[ty.first[y] * across];
        const uint16_t* bottom = &rows[ty.second[y] * across];
        const int wy = ty.weight[y];
        uint8_t* dst = &out.rgb[((size_t(r.y) + y) * width + r.x) * 3];
        for (size_t i = 0; i < across; ++i) dst[i] = uint8_t((top[i] * (256 - wy) + bottom[i] * wy + 32768) >> 16);
    }
    return out;
}

}  // namespace demo::tools
