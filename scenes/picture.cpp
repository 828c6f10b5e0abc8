// The picture scene (order 17): the decoded Picture fading up from black into
// the grey ramp, cut on five rows near the end of the order to 3D shots of
// the cut-in object groups, each from its own camera preset.
#include <cstdint>
#include <cstring>

#include "base/clock.h"
#include "base/memory.h"
#include "palette/palette.h"
#include "scenes/scenes.h"

namespace demo {

namespace {

struct PictureCutIn {
    uint8_t row;
    void (*preset)();
    void (*draw)();
};

// The cut-in rows; rows 59 and 61 show the picture again between two shots.
constexpr PictureCutIn PictureCutIns[] = {
    // row  preset                  cut-in frame
    {57, presetSwingSlight, drawCutInA},      {58, presetTopDownRollRight, drawCutInB},
    {60, presetTopDownRollLeft, drawCutInB},  {62, presetTopDownNear, drawCutInB},
    {63, presetTopDownRollRight, drawCutInB},
};

}  // namespace

// The Timeline tests the order after this returns and leaves without
// presenting once it has moved on; the cut-ins are skipped in that last pass.
// A cut-in frame clears the FrameBuffer and steps the fade itself, so on a
// cut-in row the fade moves two steps per timeStep.
void framePicture() {
    std::memcpy(FrameBuffer, Picture, 64000);
    stepPaletteFade();
    if (musicOrder != 17) return;
    for (const PictureCutIn& c : PictureCutIns) {
        if (musicRow != c.row) continue;
        c.preset();
        c.draw();
        break;
    }
}

}  // namespace demo
