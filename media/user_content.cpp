#include "media/user_content.h"

#include <cerrno>
#include <cstring>

#include "media/image.h"
#include "media/picture_encoder.h"
#include "player/format.h"
#include "player/pack.h"
#include "player/xm.h"

namespace demo::tools {

bool loadModuleFile(const std::string& path, std::vector<uint8_t>& module, std::string& error,
                    std::vector<std::string>& warnings) {
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes)) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (xm::isXm(bytes.data(), bytes.size())) {
        xm::ReadResult r = xm::readXm(bytes);
        if (!r) {
            error = path + ": " + r.error;
            return false;
        }
        mxm::PackResult p = mxm::pack(*r.module);
        if (!p) {
            error = path + ": " + p.error;
            return false;
        }
        warnings.insert(warnings.end(), p.warnings.begin(), p.warnings.end());
        module = std::move(p.bytes);
        return true;
    }
    if (!mxm::isMxm(bytes.data(), bytes.size())) {
        error = path + ": neither an XM module nor an embedded module";
        return false;
    }
    mxm::Validation v = bytes.size() > 0xFFFFFFFFu ? mxm::Validation{"too large"}
                                                   : mxm::validate(bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (!v) {
        error = path + ": damaged embedded module: " + v.problem;
        return false;
    }
    // The player decodes delta-coded samples in place and checks the module
    // again (sample data laid over the headers would rewrite them): refuse
    // here, with the reason, what it would refuse then.
    std::vector<uint8_t> decoded = bytes;
    mxm::decodeDeltas(decoded.data(), static_cast<uint32_t>(decoded.size()));
    v = mxm::validate(decoded.data(), static_cast<uint32_t>(decoded.size()));
    if (!v) {
        error = path + ": damaged embedded module: once its samples are decoded, " + v.problem;
        return false;
    }
    module = std::move(bytes);
    return true;
}

bool loadPictureFile(const std::string& path, PictureFit fit, std::vector<uint8_t>& data, std::string& summary,
                     std::string& error) {
    std::vector<uint8_t> file;
    if (!readFile(path, file)) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    GreyImage image;
    if (!readGreyImage(file, image, error)) {
        error = path + ": " + error;
        return false;
    }
    FittedPicture fitted = fitPicture(image, fit);
    summary = fitted.summary;
    data = encodePicture(brightnessFromGrey(fitted.grey)).data;
    return true;
}

}  // namespace demo::tools
