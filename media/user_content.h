// What a user brings to the demo: their own module and their own picture,
// loaded and checked before anything is opened, so a file that will not do
// is refused with one line naming it and why.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "media/picture_fit.h"

namespace demo::tools {

// A module file as embedded-format bytes: an XM is packed, the embedded
// format (told apart by its content, not its name) is checked as the player
// checks it. False with "PATH: reason" in `error`; packing warnings are added
// to `warnings`.
bool loadModuleFile(const std::string& path, std::vector<uint8_t>& module, std::string& error,
                    std::vector<std::string>& warnings);

// A PNG, JPEG or PGM of any size fitted to the picture's area (picture_fit.h)
// and encoded as picture data (PictureDataBytes); `summary` says what was
// done. False with "PATH: reason" in `error`.
bool loadPictureFile(const std::string& path, PictureFit fit, std::vector<uint8_t>& data, std::string& summary,
                     std::string& error);

}  // namespace demo::tools
