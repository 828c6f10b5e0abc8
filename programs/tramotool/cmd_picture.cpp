// tramotool encode-picture IN OUT [--preview OUT.png]: a user's own picture
// (PNG, JPEG or PGM of any size, fitted to the picture's area, colour turned
// to grey, grey 0..255 taken linearly as brightness 0..63) to the 7828-byte
// picture data, and optionally the frame the demo will show of it. Also the picture's dump assets: `picture`,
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
#include "media/picture_fit.h"
#include "media/scale.h"
#include "programs/tramotool/command.h"

namespace demo::tools {

namespace {

// How many brightness levels (0..63, each value rounded) a set of pixels uses.
int levelsUsed(const std::vector<float>& brightness) {
    // Rounding comes before clamping: 12.4 and 11.8 both mark level 12, and 63.6 rounds to 64 and
    // is clamped to 63. The clamp keeps every index inside the array, and an empty set gives 0.
    bool used[64] = {};
    for (float v : brightness) used[std::clamp(static_cast<int>(std::lrint(v)), 0, 63)] = true;
    return static_cast<int>(std::count(used, used + 64, true));
}

// Arguments, the input image and both output paths are dealt with before the slow encoding. OUT is
// written before the preview is started, so a preview that fails still leaves the encoded picture
// on disk.
int encodePictureCommand(const Args& args) {
    std::string in, out, preview;
    PictureFit fit = PictureFit::Crop;
    // Without --scale the preview keeps the demo's own frame size.
    ScaleSize scale{320, 200};
    Reader r(args);
    while (r.next()) {
        if (r.word() == "--preview") preview = r.value();
        else if (r.word() == "--fit") {
            const std::string& v = r.value();
            if (!parsePictureFit(v, fit)) throw UsageError("--fit must be crop or pad, not '" + v + "'");
        } else if (r.word() == "--scale") {
            std::string error;
            if (!parseScale(r.value(), scale, error)) throw UsageError(error);
        } else if (r.isOption()) throw UsageError("unknown option '" + r.word() + "'");
        else if (in.empty()) in = r.word();
        else if (out.empty()) out = r.word();
        else throw WrongUsage();
    }
    // OUT is filled only once IN has a value, so this one test catches both a missing OUT and a
    // call with no names at all.
    if (out.empty()) throw WrongUsage();
    std::vector<uint8_t> file;
    if (!readFile(in, file)) throw UsageError("cannot read " + in + ": " + std::strerror(errno));
    GreyImage image;
    std::string error;
    if (!readGreyImage(file, image, error)) throw UsageError(in + ": " + error);
    // Both paths are tested here so that an unusable preview path stops the run before OUT is
    // written.
    checkWritable(out);
    if (!preview.empty()) checkWritable(preview);
    FittedPicture fitted = fitPicture(image, fit);
    std::printf("%s: %s\n", in.c_str(), fitted.summary.c_str());
    std::vector<float> brightness = brightnessFromGrey(fitted.grey);
    PictureEncoding enc = encodePicture(brightness);
    writeOrFail(out, enc.data);
    // squaredError is a sum over the whole picture, so it is divided by the pixel count before the
    // root is taken. With 146x200 = 29200 pixels, a sum of 116800 is a mean of 4 and prints as 2.0
    // grey steps.
    const int pixels = PictureWidth * PictureHeight;
    std::printf(
        "%s: the picture data; a pixel is off by %.1f of the 63 grey steps on average (root mean square; "
        "PSNR %.2f dB), with %d of the %d block patterns\n",
        out.c_str(), std::sqrt(enc.squaredError / pixels), brightnessPsnr(enc.squaredError, pixels), enc.entriesUsed,
        PictureCodebookEntries);
    if (preview.empty()) return 0;

    // The picture scene as the demo shows it: decoded into the frame and
    // seen through the grey ramp it fades to.
    buildAssetsHeadless();
    // The preview is decoded from the bytes just written to OUT, not drawn from the fitted image,
    // so it includes the loss of the encoding. The result lands in the shared Picture buffer that
    // fromIndexed reads below.
    decodePictureFrom(enc.data.data());
    // Cleared so that an old error is not blamed for a failed PNG: if errno is still 0 after the
    // failure, the message says the encoding failed.
    errno = 0;
    RgbImage frame = fromIndexed(Picture, 320, 200, GreyPalette);
    if (!writePng(preview,
                  scale.width == 320 && scale.height == 200 ? frame : scaleImage(frame, scale.width, scale.height)))
        throw UsageError("cannot write " + preview + ": " + (errno ? std::strerror(errno) : "PNG encoding failed"));
    // These are the levels after decoding, while brightness holds those before encoding; the line
    // below compares the two. If the lowest decoded level is 9, the message says that shades
    // darker than 9 come out as 9. The copy to float only suits levelsUsed, as whole numbers round
    // to themselves.
    std::vector<uint8_t> shown = pictureBrightness(enc.data.data());
    int darkest = *std::min_element(shown.begin(), shown.end());
    std::printf(
        "%s: the demo shows %d of the picture's %d shades of grey; every shade darker than %d (of 63) "
        "comes out as %d, its darkest\n",
        preview.c_str(), levelsUsed(std::vector<float>(shown.begin(), shown.end())), levelsUsed(brightness), darkest,
        darkest);
    return 0;
}

// The command is made known by constructing this namespace-scope object; nothing else in the code
// here calls encodePictureCommand.
Register encodeCommand({"encode-picture", "IN OUT [--fit crop|pad] [--preview OUT.png] [--scale auto|1|WxH]",
                        "Encodes your own picture (a PNG, JPEG or PGM of any size) into the 7828-byte\n"
                        "picture data the picture scenes show (what --picture does at start), and says\n"
                        "what was done and how close it came. The picture's area is 146x200 of the\n"
                        "demo's pixels, which the screen shows 1.2 times as tall as wide: it looks\n"
                        "146:240. Colour is made grey by luminance; a 146x200 image is taken as it is.\n\n"
                        "Options:\n"
                        "  --fit crop|pad        crop (default): fill the area with the middle of the\n"
                        "                        image; pad: all of the image, white around it\n"
                        "  --preview OUT.png     the frame the demo will show of it (320x200)\n"
                        "  --scale auto|1|WxH    the preview's size: auto 1600x1200, 1 320x200, or WxH\n"
                        "                        (the 4:3 picture inside, as on screen)\n",
                        encodePictureCommand});

// The pointer carries no length, so the caller must pass a full 320x200 image: 320 * 200 = 64000
// bytes are copied.
std::vector<uint8_t> imageBytes(const uint8_t* image) { return {image, image + 64000}; }
bool greyPng(const std::string& path, const uint8_t* image) {
    return writePng(path, fromIndexed(image, 320, 200, GreyPalette));
}

// The first function gives the raw bytes and the second writes the PNG. Both read Picture when
// they are called, not when this object is constructed at program start, so they see what the
// buffer holds at the time of the dump.
Register picture({"picture", [] { return imageBytes(Picture); },
                  [](const std::string& p) { return greyPng(p, Picture); }});
Register zoom1({"zoom1", [] { return imageBytes(PictureZoom1); },
                [](const std::string& p) { return greyPng(p, PictureZoom1); }});
Register zoom2({"zoom2", [] { return imageBytes(PictureZoom2); },
                [](const std::string& p) { return greyPng(p, PictureZoom2); }});
// The encoded data is not a row of pixels, so there is no PNG writer and nullptr stands in its
// place.
Register pictureData({"picturedata", [] { return std::vector<uint8_t>(PictureData, PictureData + PictureDataSize); },
                      nullptr});

}  // namespace
}  // namespace demo::tools
