// The picture decoder: the embedded picture (colour map, 2x2-block codebook,
// block stream) to Picture, PictureZoom1 and PictureZoom2, once at start-up.
//
// The coded area is 146x200 pixels at x = 87..232, the full height; block
// (bx, by) covers x = 87 + 2bx .. 88 + 2bx, y = 2by .. 2by + 1. A codebook
// entry is two bytes, top row then bottom row, left pixel in the high nibble.
// Every pixel, margins too, ends as PictureColourMap[value] (the margins as
// PictureColourMap[0]). The zooms are nearest-pixel copies of Picture's upper
// part: x 35..290, y 0..159 at 1.25 times, and x 85..276, y 0..119 at 5/3.
#pragma once
#include <cstdint>

namespace demo {

inline constexpr uint32_t PictureColourMapAt = 0;      // 16 palette indices, one per 4-bit value
inline constexpr uint32_t PictureCodebookAt = 16;      // 256 entries of 2 bytes
inline constexpr uint32_t PictureBlockStreamAt = 528;  // 100 rows of 73 block indices
inline constexpr uint32_t PictureDataLength = 7828;
inline constexpr int PictureLeft = 87;  // first coded column
inline constexpr int PictureBlockColumns = 73;
inline constexpr int PictureBlockRows = 100;

// The picture data start-up decodes: PictureData unless the user brought
// their own (PictureDataLength bytes, set before start-up).
extern const uint8_t* PictureSource;

// Decodes PictureSource into the three images (all 64000 bytes of each).
void decodePicture();

// The same from any picture data of PictureDataLength bytes.
void decodePictureFrom(const uint8_t* data);

}  // namespace demo
