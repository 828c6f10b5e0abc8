// tramotool's warp-engine commands and the start-up textures:
//   dump fractal|circle|lightmap FILE [--png]   the 65536-byte Textures
//   warp FIELD SIN COS FILE                     a field's 2132-byte WarpGrid
//   expand GRID MAP                             a WarpGrid to the 128000-byte WarpMap
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/clock.h"
#include "base/memory.h"
#include "hosts/headless/headless.h"
#include "media/image.h"
#include "programs/tramotool/command.h"
#include "warp/warp.h"

namespace demo::tools {

namespace {

std::vector<uint8_t> textureBytes(const uint8_t* texture) { return {texture, texture + 65536}; }

// A Texture as a 256x256 picture through a palette, shown as the DAC shows it.
bool texturePng(const std::string& path, const uint8_t* texture, const uint8_t* palette) {
    uint8_t dac[768];
    for (int i = 0; i < 768; ++i) dac[i] = palette[i] & 63;
    return writePng(path, fromIndexed(texture, 256, 256, dac));
}

// The disc numbers in five distinct colours on black (6-bit DAC values).
const uint8_t* discPalette() {
    static uint8_t p[768] = {
        0,  0,  0,   // 0: outside
        63, 16, 16,  // 1
        16, 63, 16,  // 2
        16, 32, 63,  // 3
        63, 63, 16,  // 4
        63, 16, 63,  // 5
    };
    return p;
}

// The fractal (128..255) through the alternating warp scene's start palette,
// the light map (0..62) as the grey ramp it indexes.
Register fractal({"fractal", [] { return textureBytes(FractalTexture); },
                  [](const std::string& path) { return texturePng(path, FractalTexture, SunsetPalette); }});
Register circle({"circle", [] { return textureBytes(CircleTexture); },
                 [](const std::string& path) { return texturePng(path, CircleTexture, discPalette()); }});
Register lightmap({"lightmap", [] { return textureBytes(LightMap); },
                   [](const std::string& path) { return texturePng(path, LightMap, GreyPalette); }});

// Only the memory plan is needed to run the engine itself.
void allocateHeadless() {
    headless::configure({});
    if (!allocateMemoryPlan()) throw UsageError("not enough memory for the memory plan");
}

// A decimal number rounded once to single precision, as the clock stores it.
float parseSingle(const std::string& word, const char* what) {
    parseNumber(word, what);  // rejects anything that is not a whole number text
    const float v = std::strtof(word.c_str(), nullptr);
    if (!std::isfinite(v)) throw UsageError(std::string(what) + " must be a finite number, not '" + word + "'");
    return v;
}

struct FieldName {
    const char* name;
    void (*field)();
};
constexpr FieldName Fields[] = {
    {"cloth", warpFieldCloth},     {"vortex", warpFieldVortex}, {"ripple", warpFieldRipple},
    {"squeeze", warpFieldSqueeze}, {"tangle", warpFieldTangle},
};

// The plain words of a command that takes no option. A word that starts
// with '-' is a negative number when it reads as one.
Args plainWords(const Args& args, size_t count) {
    Args words;
    Reader r(args);
    while (r.next()) {
        char* end = nullptr;
        if (r.isOption() && (std::strtod(r.word().c_str(), &end), *end))
            throw UsageError("unknown option '" + r.word() + "'");
        words.push_back(r.word());
    }
    if (words.size() != count) throw WrongUsage();
    return words;
}

// A sine or cosine: a number from -1 to 1.
float parseUnit(const std::string& word, const char* what) {
    const float v = parseSingle(word, what);
    if (v < -1 || v > 1) throw UsageError(std::string(what) + " must be from -1 to 1, not '" + word + "'");
    return v;
}

int warp(const Args& args) {
    const Args words = plainWords(args, 4);
    void (*field)() = nullptr;
    for (const FieldName& f : Fields)
        if (words[0] == f.name) field = f.field;
    if (!field) throw UsageError("unknown field '" + words[0] + "' (one of: cloth, vortex, ripple, squeeze, tangle)");
    const float s = parseUnit(words[1], "SIN");
    const float c = parseUnit(words[2], "COS");
    allocateHeadless();
    timeSin = s;
    timeCos = c;
    field();
    writeOrFail(words[3], {WarpGrid, WarpGrid + WarpGridBytes});
    return 0;
}

int expand(const Args& words) {
    const Args args = plainWords(words, 2);
    std::vector<uint8_t> grid;
    if (!readFile(args[0], grid, 1u << 20)) throw UsageError("cannot read " + args[0] + ": " + std::strerror(errno));
    if (grid.size() != WarpGridBytes)
        throw UsageError(args[0] + " is " + std::to_string(grid.size()) + " bytes, a WarpGrid is " +
                         std::to_string(WarpGridBytes));
    allocateHeadless();
    std::memcpy(WarpGrid, grid.data(), WarpGridBytes);
    expandWarpGrid();
    std::vector<uint8_t> map(2 * WarpMapEntries);
    for (int i = 0; i < WarpMapEntries; ++i) {  // little-endian: u, then v
        map[2 * i] = static_cast<uint8_t>(WarpMap[i]);
        map[2 * i + 1] = static_cast<uint8_t>(WarpMap[i] >> 8);
    }
    writeOrFail(args[1], map);
    return 0;
}

Register warpCommand({"warp", "cloth|vortex|ripple|squeeze|tangle SIN COS FILE",
                      "Writes a warp field's 2132-byte WarpGrid for the clock's timeSin and timeCos\n"
                      "(SIN and COS: numbers from -1 to 1).\n",
                      warp});
Register expandCommand({"expand", "GRID MAP",
                        "Expands a 2132-byte WarpGrid (from tramotool warp) to the 128000-byte WarpMap.\n", expand});

}  // namespace
}  // namespace demo::tools
