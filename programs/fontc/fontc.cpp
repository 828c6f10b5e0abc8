// The font compiler: turns the ASCII-art glyphs and the text lines of
// assets/font/ into the two blocks built into the program:
//   fontc GLYPHS.txt LINES.txt FONT.bin TEXT.bin
//
// FONT.bin is 4096 bytes: 256 glyphs of 16 bytes, glyph c at offset 16c,
// byte r = glyph row r from the top, bit 7 = leftmost column, a set bit is
// ink. TEXT.bin is the ten lines, each followed by a 0 byte, 125 bytes.
//
// GLYPHS.txt: '#' lines and blank lines are comments outside a glyph; a
// glyph is "glyph C" followed by exactly 16 rows of 8 characters, '#' for ink
// and '.' for blank. Ink is allowed only in the glyphs of 'A'..'Z', 'a'..'z',
// '9' and '?', every one of them must be given, and row 0 stays blank (the
// text drawer relies on neither). LINES.txt: the ten text lines, one a line;
// every character must be a space or have a glyph.
//
// Any fault prints one line naming the file and line and exits with 2,
// before anything is written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int GlyphRows = 16;
constexpr int GlyphColumns = 8;
constexpr int LineCount = 10;
constexpr size_t TextSize = 125;

[[noreturn]] void fail(const std::string& where, const std::string& what) {
    std::fprintf(stderr, "fontc: %s: %s\n", where.c_str(), what.c_str());
    std::exit(2);
}

bool inkAllowed(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '9' || c == '?'; }

std::vector<std::string> readLines(const char* path) {
    std::ifstream in(path);
    if (!in) fail(path, "cannot read");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

void writeFile(const char* path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) fail(path, "cannot write");
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::remove(path);
        fail(path, "cannot write");
    }
}

std::vector<uint8_t> compileGlyphs(const char* path) {
    std::vector<std::string> src = readLines(path);
    std::vector<uint8_t> font(256 * GlyphRows, 0);
    bool given[256] = {};
    for (size_t n = 0; n < src.size(); ++n) {
        std::string where = std::string(path) + ":" + std::to_string(n + 1);
        const std::string& line = src[n];
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("glyph ", 0) != 0 || line.size() != 7) fail(where, "expected \"glyph C\" with one character C");
        unsigned char c = static_cast<unsigned char>(line[6]);
        if (!inkAllowed(c)) fail(where, std::string("no glyph may be given for '") + line[6] + "'");
        if (given[c]) fail(where, std::string("glyph '") + line[6] + "' given twice");
        given[c] = true;
        for (int r = 0; r < GlyphRows; ++r) {
            ++n;
            where = std::string(path) + ":" + std::to_string(n + 1);
            if (n >= src.size()) fail(where, "glyph ends before its 16 rows");
            const std::string& row = src[n];
            if (row.size() != GlyphColumns) fail(where, "a glyph row has exactly 8 columns");
            uint8_t bits = 0;
            for (int k = 0; k < GlyphColumns; ++k) {
                if (row[k] != '#' && row[k] != '.') fail(where, "a glyph row holds only '#' and '.'");
                if (row[k] == '#') bits |= static_cast<uint8_t>(0x80 >> k);
            }
            if (r == 0 && bits) fail(where, "row 0 of a glyph stays blank");
            font[16 * c + r] = bits;
        }
    }
    for (int c = 0; c < 256; ++c)
        if (inkAllowed(static_cast<unsigned char>(c)) && !given[c])
            fail(path, std::string("glyph '") + static_cast<char>(c) + "' is missing");
    return font;
}

std::vector<uint8_t> compileLines(const char* path, const std::vector<uint8_t>& font) {
    std::vector<std::string> src = readLines(path);
    if (src.size() != LineCount) fail(path, "expected exactly 10 lines");
    std::vector<uint8_t> text;
    for (size_t n = 0; n < src.size(); ++n) {
        std::string where = std::string(path) + ":" + std::to_string(n + 1);
        if (src[n].empty()) fail(where, "a text line is not empty");
        for (char ch : src[n]) {
            auto c = static_cast<unsigned char>(ch);
            bool inked = false;
            for (int r = 0; r < GlyphRows; ++r) inked |= font[16 * c + r] != 0;
            if (c != ' ' && !inked) fail(where, std::string("no glyph for '") + ch + "'");
            text.push_back(c);
        }
        text.push_back(0);
    }
    if (text.size() != TextSize)
        fail(path, "the lines take " + std::to_string(text.size()) + " bytes with their ends, not 125");
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: fontc GLYPHS.txt LINES.txt FONT.bin TEXT.bin\n");
        return 2;
    }
    std::vector<uint8_t> font = compileGlyphs(argv[1]);
    std::vector<uint8_t> text = compileLines(argv[2], font);
    writeFile(argv[3], font);
    writeFile(argv[4], text);
    return 0;
}
