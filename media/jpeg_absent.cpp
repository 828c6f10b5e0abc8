// The JPEG reader of a build without libjpeg (the Windows build's libraries
// have none): every JPEG is refused, saying why.
#include "media/jpeg.h"

namespace demo::tools {

bool readJpeg(const std::vector<uint8_t>&, GreyImage&, std::string& error) {
    error = "a JPEG file, which this build cannot read (it was built without libjpeg); use a PNG";
    return false;
}

}  // namespace demo::tools
