// tramotool encode-picture IN OUT [--preview OUT.png]: a user's own 146x200
// picture (PNG or PGM, colour turned to grey, grey 0..255 taken linearly as
// brightness 0..63) to the 7828-byte picture data, and optionally the frame
// the demo will show of it. Also the picture's dump assets: `picture`,
// `zoom1`, `zoom2` (64000 bytes each, PNG through the grey ramp) and
// `picturedata` (the embedded data as stored).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "assets/embedded.h"
#include "base/memory.h"
#include "content/picture.h"
#include "media/image.h"
#include "media/picture_encoder.h"
#include "programs/tramotool/command.h"

namespace demo::tools {

namespace {

// How many brightness levels (0..63, each value rounded) a set of pixels uses.
int levelsUsed(const std::vector<float>& brightness) {
    bool used[64] = {};
    for (float v : brightness) used[std::clamp(static_cast<int>(std::lrint(v)), 0, 63)] = true;
    return static_cast<int>(std::count(used, used + 64, true));
}

int encodePictureCommand(const Args& args) {
    std::string in, out, preview;
    Reader r(args);
    while (r.next()) {
        if (r.word() == "--preview") preview = r.value();
        else if (r.isOption()) throw UsageError("unknown option '" + r.word() + "'");
        else if (in.empty()) in = r.word();
        else if (out.empty()) out = r.word();
        else throw WrongUsage();
    }
    if (out.empty()) throw WrongUsage();
    std::vector<uint8_t> file;
    if (!readFile(in, file)) throw UsageError("cannot read " + in + ": " + std::strerror(errno));
    GreyImage image;
    std::string error;
    if (!readGreyImage(file, image, error)) throw UsageError(in + ": " + error);
    if (image.width != PictureWidth || image.height != PictureHeight)
        throw UsageError(in + " is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                         "; a picture must be " + std::to_string(PictureWidth) + "x" + std::to_string(PictureHeight));
    checkWritable(out);
    if (!preview.empty()) checkWritable(preview);
    std::vector<float> brightness = brightnessFromGrey(image.grey);
    PictureEncoding enc = encodePicture(brightness);
    writeOrFail(out, enc.data);
    std::printf("%s: %d codebook entries used, PSNR %.2f dB on the 0..63 brightness scale\n", out.c_str(),
                enc.entriesUsed, brightnessPsnr(enc.squaredError, PictureWidth * PictureHeight));
    if (preview.empty()) return 0;

    // The picture scene as the demo shows it: decoded into the frame and
    // seen through the grey ramp it fades to.
    buildAssetsHeadless();
    decodePictureFrom(enc.data.data());
    errno = 0;
    if (!writePng(preview, fromIndexed(Picture, 320, 200, GreyPalette)))
        throw UsageError("cannot write " + preview + ": " + (errno ? std::strerror(errno) : "PNG encoding failed"));
    std::vector<uint8_t> shown = pictureBrightness(enc.data.data());
    int darkest = *std::min_element(shown.begin(), shown.end());
    std::printf("%s: %d grey levels shown of the %d in the picture; anything darker than %d (of 63) shows as %d\n",
                preview.c_str(), levelsUsed(std::vector<float>(shown.begin(), shown.end())), levelsUsed(brightness),
                darkest, darkest);
    return 0;
}

Register encodeCommand({"encode-picture", "IN OUT [--preview OUT.png]",
                        "Encodes your own picture (a 146x200 PNG or PGM; colour is made grey) into the\n"
                        "7828-byte picture data the picture scenes show, and says how close it came.\n\n"
                        "Options:\n"
                        "  --preview OUT.png     the 320x200 frame the demo will show of it\n",
                        encodePictureCommand});

std::vector<uint8_t> imageBytes(const uint8_t* image) { return {image, image + 64000}; }
bool greyPng(const std::string& path, const uint8_t* image) {
    return writePng(path, fromIndexed(image, 320, 200, GreyPalette));
}

Register picture({"picture", [] { return imageBytes(Picture); },
                  [](const std::string& p) { return greyPng(p, Picture); }});
Register zoom1({"zoom1", [] { return imageBytes(PictureZoom1); },
                [](const std::string& p) { return greyPng(p, PictureZoom1); }});
Register zoom2({"zoom2", [] { return imageBytes(PictureZoom2); },
                [](const std::string& p) { return greyPng(p, PictureZoom2); }});
Register pictureData({"picturedata", [] { return std::vector<uint8_t>(PictureData, PictureData + PictureDataSize); },
                      nullptr});

}  // namespace
}  // namespace demo::tools
