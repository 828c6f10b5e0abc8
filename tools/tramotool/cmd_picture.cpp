// tramotool encode-picture IN OUT: a user's own 146x200 picture (PNG or PGM,
// colour turned to grey, grey 0..255 taken linearly as brightness 0..63) to
// the 7828-byte picture data. Also the picture's dump assets: `picture`,
// `zoom1`, `zoom2` (64000 bytes each, PNG through the grey ramp) and
// `picturedata` (the embedded data as stored).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "assets/embedded.h"
#include "base/memory.h"
#include "tools/common/image.h"
#include "tools/common/picture_encoder.h"
#include "tools/tramotool/command.h"

namespace demo::tools {

namespace {

int encodePictureCommand(const Args& args) {
    if (args.size() != 2) throw UsageError("usage: tramotool encode-picture IN OUT");
    std::vector<uint8_t> file;
    if (!readFile(args[0], file)) throw UsageError("cannot read " + args[0] + ": " + std::strerror(errno));
    GreyImage image;
    std::string error;
    if (!readGreyImage(file, image, error)) throw UsageError(args[0] + ": " + error);
    if (image.width != PictureWidth || image.height != PictureHeight)
        throw UsageError(args[0] + " is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                         "; a picture must be " + std::to_string(PictureWidth) + "x" +
                         std::to_string(PictureHeight));
    PictureEncoding enc = encodePicture(brightnessFromGrey(image.grey));
    writeOrFail(args[1], enc.data);
    std::printf("%s: %d codebook entries used, PSNR %.2f dB on the 0..63 brightness scale\n", args[1].c_str(),
                enc.entriesUsed, brightnessPsnr(enc.squaredError, PictureWidth * PictureHeight));
    return 0;
}

Register encodeCommand({"encode-picture", "IN OUT", encodePictureCommand});

std::vector<uint8_t> imageBytes(const uint8_t* image) { return {image, image + 64000}; }
bool greyPng(const std::string& path, const uint8_t* image) {
    return writePng(path, fromIndexed(image, 320, 200, GreyPalette));
}

Register picture({"picture", [] { return imageBytes(Picture); }, [](const std::string& p) { return greyPng(p, Picture); }});
Register zoom1({"zoom1", [] { return imageBytes(PictureZoom1); },
                [](const std::string& p) { return greyPng(p, PictureZoom1); }});
Register zoom2({"zoom2", [] { return imageBytes(PictureZoom2); },
                [](const std::string& p) { return greyPng(p, PictureZoom2); }});
Register pictureData({"picturedata", [] { return std::vector<uint8_t>(PictureData, PictureData + PictureDataSize); },
                      nullptr});

}  // namespace
}  // namespace demo::tools
