// Fuzz target for the image reader: arbitrary bytes as a PNG, JPEG or PGM
// file. The reader must either fail with a reason or give an image whose
// pixel count matches its size; it must never read or write out of bounds.
// What it reads is then fitted to the picture's area both ways, as
// --picture does (images of up to a million pixels, to keep runs quick).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/image.h"
#include "media/picture_encoder.h"
#include "media/picture_fit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    demo::tools::GreyImage image;
    std::string error;
    if (demo::tools::readGreyImage(file, image, error)) {
        if (image.width <= 0 || image.height <= 0 || image.grey.size() != size_t(image.width) * image.height)
            std::abort();
        if (image.grey.size() <= 1000000)
            for (auto fit : {demo::tools::PictureFit::Crop, demo::tools::PictureFit::Pad})
                if (demo::tools::fitPicture(image, fit).grey.size() !=
                    size_t(demo::tools::PictureWidth) * demo::tools::PictureHeight)
                    std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
