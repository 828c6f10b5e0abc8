// Image and file output for the tools: PNG writing and reading (through
// libpng), JPEG reading (libjpeg), binary PGM reading, and files written
// whole or not at all.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace demo::tools {

// Writes `data` to `path` through a temporary file renamed into place, so a
// failure never leaves a partial file. Returns false (errno set) on failure.
bool writeFileAtomic(const std::string& path, const void* data, size_t size);
bool readFile(const std::string& path, std::vector<uint8_t>& out, size_t limit = 64u << 20);

// An 8-bit RGB image, row-major, 3 bytes a pixel.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Indexed pixels through a palette of 6-bit DAC values (each expanded to 8 bits).
RgbImage fromIndexed(const uint8_t* pixels, int width, int height, const uint8_t* dac6);
bool writePng(const std::string& path, const RgbImage& image);

// Reads a PNG (any colour type), a JPEG (grey or colour, baseline or
// progressive) or a binary PGM (P5, maxval up to 65535) as 8-bit grey, up to
// 16384 pixels a side and MaxImagePixels in all. Colour is turned to grey by
// luminance (0.2126 R + 0.7152 G + 0.0722 B of the stored values), and
// `colour` says whether any pixel had colour to lose. On failure returns
// false with a one-line reason in `error`.
inline constexpr long MaxImageSide = 16384;
inline constexpr long MaxImagePixels = 100'000'000;
struct GreyImage {
    int width = 0, height = 0;
    std::vector<uint8_t> grey;
    bool colour = false;
    const char* format = "";  // "PNG", "JPEG" or "PGM"
};
bool readGreyImage(const std::vector<uint8_t>& file, GreyImage& out, std::string& error);

}  // namespace demo::tools
