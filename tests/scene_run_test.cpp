// The scenes as a viewer sees them in the whole demo, read from one headless
// run at 70.086 Hz: what each frame shows, and with which music position it
// was drawn (the one frameSync read after presenting the frame before).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/memory.h"
#include "hosts/headless/headless.h"
#include "render3d/mesh.h"
#include "runtime/clock.h"
#include "runtime/startup.h"

namespace demo {
namespace {

struct Shown {
    int step;
    int order, row;   // the position the frame was drawn with
    int black;        // pixels of palette index 0
    int morphShape;   // 1..4: MorphVertices stand on that shape; 0: between shapes
    bool redPalette;  // the DAC shows RedPalette
    bool dark;        // at most one DAC entry lit: a strobe's frame
};

// How near MorphVertices stand to a shape: the largest difference of a position.
float distanceTo(const MeshVertex* shape) {
    float d = 0;
    for (uint32_t i = 0; i < MorphVertexCount; ++i)
        for (int k = 0; k < 3; ++k) d = std::max(d, std::fabs(MorphVertices[i].position[k] - shape[i].position[k]));
    return d;
}

std::vector<Shown> run;
int readOrder = 0, readRow = 0;
void record() {
    Shown s{timelineStep, readOrder, readRow, 0, 0, true, false};
    const uint8_t* v = headless::video();
    s.black = static_cast<int>(std::count(v, v + 64000, 0));
    const MeshVertex* shapes[] = {MorphShape1, MorphShape2, MorphShape3, MorphShape4};
    for (int k = 0; k < 4; ++k)
        if (distanceTo(shapes[k]) < 0.05f) s.morphShape = k + 1;
    const uint8_t* dac = headless::dac();
    for (int i = 0; i < 768; ++i) s.redPalette = s.redPalette && dac[i] == (RedPalette[i] & 63);
    int lit = 0;
    for (int i = 0; i < 256; ++i) lit += dac[3 * i] || dac[3 * i + 1] || dac[3 * i + 2];
    s.dark = lit <= 1;
    run.push_back(s);
    readOrder = musicOrder;
    readRow = musicRow;
}

const std::vector<Shown>& wholeRun() {
    if (run.empty()) {
        headless::configure({});
        frameObserver = record;
        EXPECT_EQ(runDemo(), 0);
        frameObserver = nullptr;
    }
    return run;
}

// The frames of one step, drawn in its order (the step's last frame is drawn
// in the order it ends on).
std::vector<Shown> framesOf(int step, int order) {
    std::vector<Shown> out;
    for (const Shown& s : wholeRun())
        if (s.step == step && s.order == order) out.push_back(s);
    return out;
}

// The cut-in scenes show the warp and, on some rows, cut to a 3D shot on
// black. A cut lasts exactly its row: every frame drawn with that row is the
// shot, every frame of the rows around it the warp; eight rows of each order
// cut.
TEST(SceneRun, ACutLastsExactlyItsRow) {
    const struct { int step, order; } scenes[] = {{3, 2}, {4, 3}, {7, 6}, {8, 7}};
    for (const auto& c : scenes) {
        std::vector<Shown> frames = framesOf(c.step, c.order);
        ASSERT_GT(frames.size(), 100u) << "step " << c.step;
        // A shot on black; the warp fills the screen, the strobe ending the
        // scene keeps its palette dark.
        auto isCut = [](const Shown& s) { return s.black > 20000 && !s.dark; };
        std::vector<int> cutRows;
        for (size_t i = 0; i < frames.size(); ++i) {
            if (i > 0 && frames[i].row == frames[i - 1].row) {
                EXPECT_EQ(isCut(frames[i]), isCut(frames[i - 1]))
                    << "step " << c.step << ": a cut starts or ends inside row " << frames[i].row;
            }
            if (isCut(frames[i]) && (cutRows.empty() || cutRows.back() != frames[i].row))
                cutRows.push_back(frames[i].row);
        }
        EXPECT_EQ(cutRows.size(), 8u) << "step " << c.step;
        for (size_t k = 1; k < cutRows.size(); ++k)
            EXPECT_GT(cutRows[k], cutRows[k - 1] + 1) << "step " << c.step << ": two cuts run into one";
    }
}

// The morph chain re-targets the MorphMesh on six rows of its orders, each
// time from the shape it names towards another in 50 steps counted from the
// row's last frame. The rows where the mesh is seen standing on a stored
// shape: a target is reached only when the clock gives the morph its 50
// steps before the next re-target, so some are passed on the way.
TEST(SceneRun, TheMorphChainReachesItsShapesAtTheirRows) {
    const struct {
        int step, order;
        std::vector<std::pair<int, int>> reached;  // (row, shape 1..4), in order
    } chains[] = {
        {10, 10, {{37, 4}, {45, 3}, {53, 2}}},
        {12, 12, {{13, 1}, {21, 3}, {45, 3}, {53, 2}}},
    };
    for (const auto& c : chains) {
        std::vector<std::pair<int, int>> reached;
        int standing = 0;
        for (const Shown& s : framesOf(c.step, c.order)) {
            if (s.morphShape && s.morphShape != standing) reached.push_back({s.row, s.morphShape});
            standing = s.morphShape;
        }
        EXPECT_EQ(reached, c.reached) << "step " << c.step;
    }
}

// The fanned ring holds RedPalette: every frame of its scene shows it, up to
// the fade interlude.
TEST(SceneRun, TheFannedRingShowsRedPalette) {
    std::vector<Shown> frames = framesOf(6, 5);
    ASSERT_GT(frames.size(), 300u);
    size_t red = 0;
    while (red < frames.size() && frames[red].redPalette) ++red;
    EXPECT_GT(red, 0u) << "the first frame of the fanned ring is not red";
    ASSERT_LT(red, frames.size());
    EXPECT_GE(frames[red].row, 53) << "the palette left RedPalette at row " << frames[red].row
                                   << ", before the interlude";
}

}  // namespace
}  // namespace demo
