// The one scaler of the tree: the 320x200 picture, whose pixels are shown
// taller than wide, drawn at 4:3 into a frame of any size. Video capture,
// PNG frames and the demo window's screenshot all go through it.
//
// Each axis is scaled on its own. Where the picture's size is an integer
// multiple of the source's, every source pixel becomes an exact block (320x200
// in 1600x1200: 5x6 blocks, no interpolation at all). Elsewhere it is
// sharp-bilinear: nearest-neighbour up to the smallest integer multiple at
// least as large as the picture (the largest blocks it needs), then linear
// down, so only pixels on a block edge are blends. A frame that is not 4:3
// gets the largest 4:3 picture that fits, centred, with black bars.
#pragma once
#include <string>

#include "media/image.h"

namespace demo::tools {

struct ScaleSize {
    int width = 320, height = 200;
};

constexpr int kMaxScaleSide = 8192;  // the largest width or height --scale takes

// "auto" -> 1600x1200, "1" -> 320x200, "WxH" (each 1..8192); false and a one-line reason otherwise
bool parseScale(const std::string& word, ScaleSize& out, std::string& error);

// The RGB image (320x200 normally) shown at 4:3 in a width x height frame: exact integer blocks where they divide,
// else sharp-bilinear (nearest to the largest integer multiple, then linear down); a frame that is not 4:3 gets the
// 4:3 picture centred with black bars. A frame of the source's own size is the source itself (raw square pixels,
// as --scale 1 asks).
RgbImage scaleImage(const RgbImage& source, int width, int height);

// Where the 4:3 picture lies in a width x height frame (the rest is black bars).
struct PictureRect {
    int x = 0, y = 0, width = 0, height = 0;
};
PictureRect pictureRect(int sourceWidth, int sourceHeight, int width, int height);

// One axis of the scale: output pixel i blends source pixels first[i] and
// second[i] as (first * (256 - weight) + second * weight) / 256, weight in
// 0..256 (8-bit fraction). Exact blocks have weight 0 everywhere.
struct AxisTaps {
    std::vector<int> first, second, weight;
};
AxisTaps axisTaps(int source, int output);

}  // namespace demo::tools
