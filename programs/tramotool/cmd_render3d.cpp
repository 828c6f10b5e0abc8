// Dump assets of the 3D engine: the embedded mesh block as stored and the
// rasteriser's reciprocal table.
#include <cstring>

#include "assets/embedded.h"
#include "base/memory.h"
#include "programs/tramotool/command.h"
#include "render3d/raster.h"

namespace demo::tools {

namespace {

std::vector<uint8_t> meshBytes() { return {MeshData, MeshData + MeshDataSize}; }

// 32000 floats as stored, little-endian on the hosts we build for.
std::vector<uint8_t> reciprocalBytes() {
    std::vector<uint8_t> out(ReciprocalCount * sizeof(float));
    std::memcpy(out.data(), ReciprocalTable, out.size());
    return out;
}

Register meshes({"meshes", meshBytes, nullptr});
Register reciprocal({"reciprocal", reciprocalBytes, nullptr});

}  // namespace
}  // namespace demo::tools
