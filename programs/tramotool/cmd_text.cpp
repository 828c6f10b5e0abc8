// tramotool dump font|text: the embedded Font (4096 bytes, or with --png a
// sheet of its 256 glyphs) and the ten TextLines (125 bytes).
#include <string>

#include "assets/embedded.h"
#include "media/image.h"
#include "programs/tramotool/command.h"

namespace demo::tools {

namespace {

std::vector<uint8_t> fontBytes() { return {FontData, FontData + FontDataSize}; }
std::vector<uint8_t> textBytes() { return {TextLines, TextLines + TextLinesSize}; }

// 16 x 16 cells in byte order (glyph c at column c % 16, row c / 16). Each
// glyph is drawn as the text drawer shows it, every pixel doubled, white ink
// on a black 16x32 cell; the cells sit on a dark grey grid.
bool fontPng(const std::string& path) {
    constexpr int CellW = 20, CellH = 36, Border = 2;
    RgbImage img{16 * CellW, 16 * CellH, std::vector<uint8_t>(16 * CellW * 16 * CellH * 3, 64)};
    auto set = [&](int x, int y, uint8_t v) {
        uint8_t* p = &img.rgb[(y * img.width + x) * 3];
        p[0] = p[1] = p[2] = v;
    };
    for (int c = 0; c < 256; ++c) {
        int x0 = (c % 16) * CellW + Border, y0 = (c / 16) * CellH + Border;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 16; ++x) set(x0 + x, y0 + y, (FontData[16 * c + y / 2] & (0x80 >> (x / 2))) ? 255 : 0);
    }
    return writePng(path, img);
}

Register font({"font", fontBytes, fontPng});
Register text({"text", textBytes, nullptr});

}  // namespace
}  // namespace demo::tools
