// Fuzz target for the image reader: arbitrary bytes as a PNG or PGM file.
// The reader must either fail with a reason or give an image whose pixel
// count matches its size; it must never read or write out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    demo::tools::GreyImage image;
    std::string error;
    if (demo::tools::readGreyImage(file, image, error)) {
        if (image.width <= 0 || image.height <= 0 || image.grey.size() != size_t(image.width) * image.height)
            std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
