// tramotool dump NAME FILE [--png]: a start-up asset as raw bytes or as a
// picture to look at. Engines add their assets with Register(DumpAsset).
#include <cerrno>
#include <cstring>
#include <string>

#include "assets/embedded.h"
#include "base/memory.h"
#include "media/image.h"
#include "platform/platform.h"
#include "programs/tramotool/command.h"

namespace demo::tools {

namespace {

// Holds the addresses of the palette pointers, not their values, so each pointer is read only when
// a dump runs, after dump() has built the assets. The order here fixes both the byte layout and
// the order of the bands.
uint8_t* const* const PlanPalettes[7] = {&BlackPalette,    &FirePalette,        &RedPalette,   &GreyPalette,
                                         &SpectrumPalette, &SpectrumLowPalette, &SunsetPalette};

// Each palette adds 256 RGB triples of 768 bytes, so palette p starts at byte p * 768 and the
// whole is 5376 bytes.
std::vector<uint8_t> paletteBytes() {
    std::vector<uint8_t> out;
    for (auto* p : PlanPalettes) out.insert(out.end(), *p, *p + 768);
    return out;
}

// The seven palettes as bands of 256 two-pixel-wide swatches, 16 rows each,
// shown as the DAC shows them (low 6 bits).
bool palettePng(const std::string& path) {
    RgbImage img{512, 7 * 16, std::vector<uint8_t>(512 * 7 * 16 * 3)};
    // Halving x gives the colour index: columns 510 and 511 both read entry 255, bytes 765 to 767.
    for (int p = 0; p < 7; ++p)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 512; ++x)
                for (int c = 0; c < 3; ++c)
                    img.rgb[((p * 16 + y) * 512 + x) * 3 + c] = host::dacTo8((*PlanPalettes[p])[3 * (x / 2) + c]);
    return writePng(path, img);
}

// Two pointers in the braces select the vector's range constructor, so this copies the whole
// module.
std::vector<uint8_t> moduleBytes() { return {EmbeddedModule, EmbeddedModule + EmbeddedModuleSize}; }

Register palettes({"palettes", paletteBytes, palettePng});
// The null picture function makes dump() reject --png for this asset.
Register module({"module", moduleBytes, nullptr});

int dump(const Args& args) {
    std::vector<std::string> words;
    bool png = false;
    Reader r(args);
    while (r.next()) {
        if (r.word() == "--png") png = true;
        else if (r.isOption()) throw UsageError("unknown option '" + r.word() + "'");
        else words.push_back(r.word());
    }
    if (words.size() != 2) throw WrongUsage();
    const std::string &name = words[0], &path = words[1];
    const DumpAsset* asset = nullptr;
    std::string names;
    // Runs on after a match; the full list of names is needed only if none matches.
    for (const DumpAsset& a : dumpAssets()) {
        if (name == a.name) asset = &a;
        names += names.empty() ? a.name : std::string(", ") + a.name;
    }
    if (!asset) throw UsageError("unknown asset '" + name + "' (one of: " + names + ")");
    if (png && !asset->png) throw UsageError(std::string("asset '") + asset->name + "' has no picture form");
    // Must come before either callback, which reads what this builds; argument errors have already
    // been thrown by now.
    buildAssetsHeadless();
    if (png) {
        // Cleared so that a nonzero value after a failure comes from this write, not an earlier
        // call; zero is reported as an encoding failure.
        errno = 0;
        if (!asset->png(path))
            throw UsageError("cannot write " + path + ": " + (errno ? std::strerror(errno) : "PNG encoding failed"));
    } else {
        writeOrFail(path, asset->bytes());
    }
    return 0;
}

Register dumpCommand({"dump", "NAME FILE [--png]",
                      "Writes a start-up asset, built as the demo builds it at start, as raw bytes.\n\n"
                      "Names: palettes, fractal, circle, lightmap, reciprocal, picture, zoom1, zoom2,\n"
                      "meshes, picturedata, font, text, module.\n\n"
                      "Options:\n"
                      "  --png                 a picture to look at instead of the bytes (the assets\n"
                      "                        that have one: palettes, textures, pictures, font)\n",
                      dump});

}  // namespace
}  // namespace demo::tools
