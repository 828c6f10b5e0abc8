// The picture encoder: a 146x200 image of displayed brightnesses to the
// 7828-byte picture data (colour map, 256-entry 2x2-block codebook, block
// stream) that the decoder turns into Picture at start-up.
//
// Brightness is on the DAC's 0..63 scale. Pixel value v is shown as
// GreyPalette entry PictureColourMap[v], whose brightness is that index, so
// the sixteen values can show only the fourteen brightnesses of the map
// (12 is the darkest, 63 the background). The encoder is a vector quantiser
// over 2x2 blocks: LBG splitting from the mean, then Lloyd iterations with
// every codebook entry held to those brightnesses, minimising the summed
// squared brightness error. Same input, same bytes out.
#pragma once
#include <cstdint>
#include <vector>

namespace demo::tools {

inline constexpr int PictureWidth = 146;  // pixels
inline constexpr int PictureHeight = 200;
inline constexpr int PictureBlocksAcross = 73;  // 2x2 blocks
inline constexpr int PictureBlocksDown = 100;
inline constexpr int PictureCodebookEntries = 256;
inline constexpr uint32_t PictureColourMapOffset = 0;      // 16 bytes
inline constexpr uint32_t PictureCodebookOffset = 16;      // 256 entries of 2 bytes
inline constexpr uint32_t PictureBlockStreamOffset = 528;  // 7300 bytes
inline constexpr uint32_t PictureDataBytes = 7828;

// The colour map every encoded picture carries: pixel value -> palette index
// of the grey ramp (and so its displayed brightness).
inline constexpr uint8_t PictureGreyMap[16] = {63, 63, 63, 62, 61, 59, 57, 53, 55, 50, 46, 42, 36, 12, 20, 28};

struct PictureEncoding {
    std::vector<uint8_t> data;  // PictureDataBytes
    double squaredError = 0;    // summed over the 29200 pixels, brightness units squared
    int entriesUsed = 0;        // distinct codebook entries the block stream names
};

// `brightness`: PictureWidth x PictureHeight values, row-major, 0..63 (values
// outside the shown range are allowed; they cost what they cost).
PictureEncoding encodePicture(const std::vector<float>& brightness);

// Grey 0..255 to brightness 0..63, linearly.
std::vector<float> brightnessFromGrey(const std::vector<uint8_t>& grey);

// The displayed brightness of every coded pixel of `data` (146x200, row-major),
// as the decoder and the grey palette show it.
std::vector<uint8_t> pictureBrightness(const uint8_t* data);

// Peak signal-to-noise ratio in dB on the 0..63 scale, from a summed squared
// error over `pixels` pixels.
double brightnessPsnr(double squaredError, int pixels);

}  // namespace demo::tools
