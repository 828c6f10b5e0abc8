// A user's picture of any size fitted to the picture scene's area: 146x200
// of the demo's pixels, which the screen shows 1.2 times as tall as wide
// (320x200 filling a 4:3 screen), so the area looks 146 wide by 240 tall.
//
// Crop keeps the middle of the image at that shape and drops the rest; Pad
// keeps the whole image and fills the rest with the background (grey 255,
// the white around the picture). The chosen part is then scaled to 146x200
// by averaging the source pixels each demo pixel covers (a box filter, in
// double precision: this runs once, at start). An image of exactly 146x200
// is taken as it is, pixel for pixel, as made for the demo.
#pragma once
#include <string>
#include <vector>

#include "media/image.h"

namespace demo::tools {

enum class PictureFit { Crop, Pad };

struct FittedPicture {
    std::vector<uint8_t> grey;  // PictureWidth x PictureHeight, row-major
    std::string summary;        // one line: what was done, e.g. "720x477 colour JPEG: cropped to ..."
};

FittedPicture fitPicture(const GreyImage& image, PictureFit fit);

// "crop" or "pad"; false for anything else.
bool parsePictureFit(const std::string& word, PictureFit& fit);

}  // namespace demo::tools
