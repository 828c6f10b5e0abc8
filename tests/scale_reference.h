// The scaler and the encoder's general path as they were first written: one
// thread, one pixel at a time, every row computed. The fast forms (bands of
// rows over the cores, repeated rows copied, planes of colour) must give these
// bytes exactly.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "media/image.h"
#include "media/scale.h"

namespace demo::tools::reference {

inline RgbImage scaleImage(const RgbImage& source, int width, int height) {
    RgbImage out{width, height, std::vector<uint8_t>(size_t(width) * height * 3, 0)};
    if (source.width <= 0 || source.height <= 0 || width <= 0 || height <= 0) return out;
    PictureRect r = pictureRect(source.width, source.height, width, height);
    AxisTaps tx = axisTaps(source.width, r.width), ty = axisTaps(source.height, r.height);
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
    for (int y = 0; y < r.height; ++y) {
        const uint16_t* top = &rows[ty.first[y] * across];
        const uint16_t* bottom = &rows[ty.second[y] * across];
        const int wy = ty.weight[y];
        uint8_t* dst = &out.rgb[((size_t(r.y) + y) * width + r.x) * 3];
        for (size_t i = 0; i < across; ++i) dst[i] = uint8_t((top[i] * (256 - wy) + bottom[i] * wy + 32768) >> 16);
    }
    return out;
}

}  // namespace demo::tools::reference
