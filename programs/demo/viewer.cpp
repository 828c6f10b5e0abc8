#include "programs/demo/viewer.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "assets/embedded.h"
#include "platform/platform.h"
#include "runtime/seek.h"
#include "runtime/startup.h"

namespace demo::viewer {

namespace {

constexpr double ShowSeconds = 1.5;
constexpr int64_t JumpClocks = 5 * static_cast<int64_t>(host::PitRate);    // Left and Right
constexpr uint64_t SceneStartSlack = 2 * host::PitRate;                    // PageUp this near a start: the one before
constexpr uint32_t Ink = 0xFFFFFFFFu, Shade = 0xB0000000u;                 // ARGB
constexpr int GlyphWidth = 8, GlyphHeight = 16, Advance = 7, Padding = 4;  // pixels

// The demo's font has letters but no figures: these glyphs stand beside it,
// drawn the same way (2-pixel strokes, rows 2 to 12 of 16, columns 0 to 5).
struct ExtraGlyph {
    char c;
    const char* rows[11];
};
// clang-format off
constexpr ExtraGlyph ExtraGlyphs[] = {
    {'0', {".####.", "##..##", "##..##", "##.###", "##.###", "##..##", "###.##", "###.##", "##..##", "##..##", ".####."}},
    {'1', {"..##..", ".###..", "####..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "######"}},
    {'2', {".####.", "##..##", "....##", "....##", "...##.", "..##..", ".##...", "##....", "##....", "##....", "######"}},
    {'3', {".####.", "##..##", "....##", "....##", "..###.", "....##", "....##", "....##", "....##", "##..##", ".####."}},
    {'4', {"...##.", "..###.", ".####.", "##.##.", "##.##.", "######", "...##.", "...##.", "...##.", "...##.", "...##."}},
    {'5', {"######", "##....", "##....", "#####.", "....##", "....##", "....##", "....##", "....##", "##..##", ".####."}},
    {'6', {".####.", "##..##", "##....", "##....", "#####.", "##..##", "##..##", "##..##", "##..##", "##..##", ".####."}},
    {'7', {"######", "....##", "....##", "...##.", "...##.", "..##..", "..##..", ".##...", ".##...", ".##...", ".##..."}},
    {'8', {".####.", "##..##", "##..##", "##..##", ".####.", "##..##", "##..##", "##..##", "##..##", "##..##", ".####."}},
    {'9', {".####.", "##..##", "##..##", "##..##", "##..##", ".#####", "....##", "....##", "....##", "##..##", ".####."}},
    {':', {"......", "......", "..##..", "..##..", "......", "......", "......", "..##..", "..##..", "......", "......"}},
    {'/', {"....##", "....##", "...##.", "...##.", "..##..", "..##..", ".##...", ".##...", "##....", "##....", "......"}},
    {'%', {"##..##", "##..##", "...##.", "...##.", "..##..", "..##..", ".##...", ".##...", "##..##", "##..##", "......"}},
    {'.', {"......", "......", "......", "......", "......", "......", "......", "......", "..##..", "..##..", "......"}},
};
// clang-format on

// Row r (0..15) of character c's glyph, bit 7 the leftmost column.
uint8_t glyphRow(char c, int r) {
    for (const ExtraGlyph& g : ExtraGlyphs) {
        if (g.c != c) continue;
        if (r < 2 || r > 12) return 0;
        uint8_t bits = 0;
        for (int x = 0; x < 6; ++x)
            if (g.rows[r - 2][x] == '#') bits |= static_cast<uint8_t>(0x80 >> x);
        return bits;
    }
    return FontData[16 * static_cast<uint8_t>(c) + r];
}

std::string clockText(uint64_t clocks) {
    uint64_t seconds = clocks / host::PitRate;
    char text[16];
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(seconds / 60),
                  static_cast<unsigned>(seconds % 60));
    return text;
}

void show() {
    std::string line = statusLine();
    int width = static_cast<int>(line.size()) * Advance + 1 + 2 * Padding;
    int height = GlyphHeight + 2 * Padding;
    std::vector<uint32_t> argb(static_cast<size_t>(width) * height, Shade);
    for (size_t i = 0; i < line.size(); ++i)
        for (int r = 0; r < GlyphHeight; ++r) {
            uint8_t bits = glyphRow(line[i], r);
            for (int x = 0; x < GlyphWidth; ++x)
                if (bits & (0x80 >> x))
                    argb[static_cast<size_t>(Padding + r) * width + Padding + static_cast<int>(i) * Advance + x] = Ink;
        }
    sdl::showOverlay(argb.data(), width, height, ShowSeconds);
}

}  // namespace

std::string statusLine() {
    std::string line = clockText(shownClock());
    // The total: the last frame's reading once a replay has reached the end,
    // until then where the song walk says the demo ends.
    static const uint64_t walked = demoLength(SongModule, SongModuleSize);
    if (lastFrame() >= 0) line += " / " + clockText(frameReading(lastFrame()));
    else if (walked) line += " / " + clockText(walked);
    int step = shownScene();
    line += step > 0 ? "   scene " + std::to_string(step) + " of " + std::to_string(TimelineSteps) : "   start";
    line += sdl::isMuted() ? std::string("   muted") : "   volume " + std::to_string(sdl::soundLevel()) + "%";
    if (sdl::isPaused()) line += "   paused";
    return line;
}

bool onKey(sdl::Key key) {
    const int64_t now = static_cast<int64_t>(shownClock());
    const int step = shownScene();
    bool seeks = true;
    switch (key) {
    case sdl::Key::Back: seekTo({SeekTarget::Time, now > JumpClocks ? now - JumpClocks : 0}); break;
    case sdl::Key::Forward: seekTo({SeekTarget::Time, now + JumpClocks}); break;
    case sdl::Key::PreviousScene: {
        // The start of the scene showing, or of the one before when it has
        // only just begun (as a player's "previous" does).
        long start = sceneStartFrame(step);
        bool atStart = start >= 0 && static_cast<uint64_t>(now) < frameReading(start) + SceneStartSlack;
        seekToScene(step <= 1 ? 1 : atStart ? step - 1 : step);
        break;
    }
    case sdl::Key::NextScene:
        if (step < TimelineSteps) seekToScene(step + 1);
        else seekToFrame(lastFrame() >= 0 ? lastFrame() : 1L << 30);  // past the last: its last frame
        break;
    case sdl::Key::Restart: seekToFrame(0); break;
    default: seeks = false; break;
    }
    show();
    return seeks;
}

void frameShown() {
    if (sdl::overlayShowing()) show();
}

}  // namespace demo::viewer
