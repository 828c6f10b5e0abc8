#include "media/picture_fit.h"

#include <algorithm>
#include <cmath>

#include "media/picture_encoder.h"

namespace demo::tools {

namespace {

constexpr double ShownAspect = PictureWidth / (PictureHeight * 1.2);  // width over height as the screen shows it
constexpr uint8_t Background = 255;

// The source pixels output pixel `i` of `count` covers when `count` pixels
// span [from, from + span): each pixel index (it may lie outside 0..size-1,
// where the background is) with the part of it covered.
struct Cover {
    int first = 0;
    std::vector<double> weight;  // for first, first + 1, ...
};
std::vector<Cover> covers(double from, double span, int count) {
    std::vector<Cover> out(count);
    const double step = span / count;
    for (int i = 0; i < count; ++i) {
        const double a = from + i * step, b = a + step;
        Cover& c = out[i];
        c.first = static_cast<int>(std::floor(a));
        for (int x = c.first; x < b; ++x)
            c.weight.push_back((std::min<double>(b, x + 1) - std::max<double>(a, x)) / step);
    }
    return out;
}

}  // namespace

bool parsePictureFit(const std::string& word, PictureFit& fit) {
    if (word == "crop") fit = PictureFit::Crop;
    else if (word == "pad") fit = PictureFit::Pad;
    else return false;
    return true;
}

FittedPicture fitPicture(const GreyImage& image, PictureFit fit) {
    const int w = image.width, h = image.height;
    FittedPicture out;
    std::string what =
        std::to_string(w) + "x" + std::to_string(h) + (image.colour ? " colour " : " grey ") + image.format + ": ";
    const std::string grey = image.colour ? ", made grey by luminance" : "";
    if (w == PictureWidth && h == PictureHeight) {
        out.grey = image.grey;
        out.summary = what + "the picture's own size, taken pixel for pixel" + grey;
        return out;
    }

    // The part of the image (in its pixels; with Pad, reaching past it) that
    // fills the area.
    double x0 = 0, y0 = 0, spanX = w, spanY = h;
    const bool wide = double(w) / h > ShownAspect;
    if (wide == (fit == PictureFit::Crop)) spanX = h * ShownAspect;
    else spanY = w / ShownAspect;
    x0 = (w - spanX) / 2;
    y0 = (h - spanY) / 2;
    const long partW = std::lround(spanX), partH = std::lround(spanY);
    if (partW == w && partH == h) what += "its shape already";
    else if (fit == PictureFit::Crop)
        what += "cropped to its middle " + std::to_string(partW) + "x" + std::to_string(partH);
    else what += "padded with white to " + std::to_string(partW) + "x" + std::to_string(partH);
    out.summary = what + " (146:240, the picture's shape as shown)" + grey + ", scaled to 146x200";

    // Rows first: each image row to PictureWidth columns; then the columns
    // down. Outside the image is the background.
    const std::vector<Cover> across = covers(x0, spanX, PictureWidth), down = covers(y0, spanY, PictureHeight);
    std::vector<double> rows(size_t(h) * PictureWidth);
    for (int y = 0; y < h; ++y) {
        const uint8_t* line = &image.grey[size_t(y) * w];
        for (int i = 0; i < PictureWidth; ++i) {
            const Cover& c = across[i];
            double sum = 0;
            for (size_t k = 0; k < c.weight.size(); ++k) {
                const int x = c.first + static_cast<int>(k);
                sum += c.weight[k] * (x >= 0 && x < w ? line[x] : Background);
            }
            rows[size_t(y) * PictureWidth + i] = sum;
        }
    }
    out.grey.resize(size_t(PictureWidth) * PictureHeight);
    for (int j = 0; j < PictureHeight; ++j) {
        const Cover& c = down[j];
        for (int i = 0; i < PictureWidth; ++i) {
            double sum = 0;
            for (size_t k = 0; k < c.weight.size(); ++k) {
                const int y = c.first + static_cast<int>(k);
                sum += c.weight[k] * (y >= 0 && y < h ? rows[size_t(y) * PictureWidth + i] : Background);
            }
            out.grey[size_t(j) * PictureWidth + i] = static_cast<uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
        }
    }
    return out;
}

}  // namespace demo::tools
