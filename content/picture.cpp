#include "content/picture.h"

#include <cmath>
#include <cstring>

#include "assets/embedded.h"
#include "base/memory.h"

namespace demo {

namespace {

// A zoom: Zoom(x, y) = Picture(rnd(scale*x + left), rnd(scale*y)). The scale
// is the single-precision constant; no product in range lies near a half, so
// this is the nearest integer of the exact decimal expression.
void zoomPicture(uint8_t* zoom, float scale, int left) {
    for (int y = 0; y < 200; ++y) {
        const int sy = static_cast<int>(std::lrint(double(scale) * y));
        for (int x = 0; x < 320; ++x) {
            const int sx = static_cast<int>(std::lrint(double(scale) * x + left));
            zoom[y * 320 + x] = Picture[sy * 320 + sx];
        }
    }
}

}  // namespace

void decodePictureFrom(const uint8_t* data) {
    const uint8_t* colourMap = data + PictureColourMapAt;
    const uint8_t* codebook = data + PictureCodebookAt;
    const uint8_t* stream = data + PictureBlockStreamAt;

    std::memset(Picture, 0, 64000);
    for (int by = 0; by < PictureBlockRows; ++by)
        for (int bx = 0; bx < PictureBlockColumns; ++bx) {
            const uint8_t* entry = codebook + 2 * *stream++;
            uint8_t* p = Picture + (2 * by) * 320 + PictureLeft + 2 * bx;
            p[0] = entry[0] >> 4;
            p[1] = entry[0] & 15;
            p[320] = entry[1] >> 4;
            p[321] = entry[1] & 15;
        }
    for (int i = 0; i < 64000; ++i) Picture[i] = colourMap[Picture[i]];

    zoomPicture(PictureZoom1, 0.8f, 35);  // x 35..290, y 0..159
    zoomPicture(PictureZoom2, 0.6f, 85);  // x 85..276, y 0..119
}

const uint8_t* PictureSource = PictureData;

void decodePicture() { decodePictureFrom(PictureSource); }

}  // namespace demo
