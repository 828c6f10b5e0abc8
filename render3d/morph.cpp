#include "render3d/morph.h"

#include <cmath>
#include <cstring>

#include "base/clock.h"

namespace demo {

float morphStepCount = 50.0f;
int32_t morphStepsLeft;

void startMorph(const MeshVertex* source, const MeshVertex* target) {
    // Whole records, stamps included: the source shape is never submitted
    // itself, so the copies are transformed afresh at the next submitMesh.
    std::memmove(MorphVertices, source, MorphVertexCount * sizeof(MeshVertex));
    const double steps = morphStepCount;
    for (uint32_t i = 0; i < MorphVertexCount; ++i)
        for (int k = 0; k < 3; ++k) {
            MorphSteps[i].position[k] =
                static_cast<float>((double{target[i].position[k]} - source[i].position[k]) / steps);
            MorphSteps[i].normal[k] = static_cast<float>((double{target[i].normal[k]} - source[i].normal[k]) / steps);
        }
    morphStepsLeft = static_cast<int32_t>(std::lrint(morphStepCount));
}

void stepMorph() {
    for (int32_t n = timeStep; n > 0; --n) {
        if (morphStepsLeft <= 0) return;
        --morphStepsLeft;
        for (uint32_t i = 0; i < MorphVertexCount; ++i)
            for (int k = 0; k < 3; ++k) {
                MorphVertices[i].position[k] += MorphSteps[i].position[k];
                MorphVertices[i].normal[k] += MorphSteps[i].normal[k];
            }
    }
}

}  // namespace demo
