// The JPEG reader behind readGreyImage (image.h): media/jpeg.cpp through
// libjpeg, or media/jpeg_absent.cpp in a build without libjpeg, which
// refuses every JPEG with that reason.
#pragma once
#include <string>
#include <vector>

#include "media/image.h"

namespace demo::tools {

// Grey or colour (YCbCr, RGB) JPEG, baseline or progressive, up to
// MaxImageSide a side and MaxImagePixels; colour made grey by luminance.
bool readJpeg(const std::vector<uint8_t>& file, GreyImage& out, std::string& error);

}  // namespace demo::tools
