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
//
// Big frames are drawn in bands of rows spread over the cores, and every
// output row that repeats the one before it (the same blend of the same
// source rows) is copied rather than blended again.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// The scale of one source size into one width x height frame, row by row,
// for callers that want the rows in their own format (the video encoder's
// planes). A run of columns with the same taps holds the same pixels, so a
// row is made once per distinct column (some 640 for 320 source columns,
// whatever the width) and spread out to the frame's width by spread(). The
// plan (taps, columns, the spread's shuffles) is made once; load() takes each
// frame: the across pass of every source row to the distinct columns, kept
// unrounded (value * 256) in one plane per colour. A Scaler is reused frame
// after frame by one thread at a time.
class Scaler {
public:
    Scaler(int sourceWidth, int sourceHeight, int width, int height);
    Scaler(const RgbImage& source, int width, int height);  // the plan, and load(source)
    void load(const RgbImage& source);                      // source of the planned size
    // The same from 8-bit indexed pixels and a palette of 6-bit DAC values, as fromIndexed would give them.
    void loadIndexed(const uint8_t* pixels, const uint8_t* dac6);
    int width() const { return frameWidth; }
    int height() const { return frameHeight; }
    // How many distinct columns a row has; the last is black (the bars).
    int distinctColumns() const { return distinct; }
    // Output row y at its distinct columns: three planes of distinctColumns() bytes (red, green, blue).
    void distinctRow(int y, uint8_t* red, uint8_t* green, uint8_t* blue) const;
    // Whether output rows a and b hold the same pixels (the same blend of the same source rows, or both bars).
    bool sameRow(int a, int b) const;
    // A row of distinctColumns() values spread to the frame's width() columns: dst[x] is the value of
    // column x's distinct column.
    void spread(const uint8_t* values, uint8_t* dst) const;

private:
    template <typename Colour>
    void acrossPass(const uint8_t* pixels, Colour colour);

    int srcWidth, srcHeight, frameWidth, frameHeight;
    PictureRect rect;
    AxisTaps tx, ty;
    int distinct = 1;
    std::vector<int> columnOf;        // [frame column]: its distinct column
    std::vector<uint16_t> across[3];  // [colour][source row * distinct + distinct column]
    // The spread in chunks of 16 picture columns: a chunk's columns lie in the
    // 16 distinct columns from its base (each column is the one before or the
    // next), so one byte shuffle of those 16 values makes the chunk.
    std::vector<int> chunkBase;      // [chunk]: its first column's distinct column
    std::vector<uint8_t> chunkMask;  // [chunk * 16 + k]: column k's distinct column less the base
};

// Runs work(first, end) over bands of rows [first, end) covering 0..rows,
// each band a multiple of `align` rows but the last and at least `least`
// rows, on up to 8 threads (the calling thread takes one band). Small jobs
// stay on the calling thread.
void forEachBand(int rows, int align, const std::function<void(int, int)>& work, int least = 64);

}  // namespace demo::tools
