// The data built into the program image by the asset build.
#pragma once
#include <cstdint>

namespace demo {

// The song in the embedded module format. Writable: loading decodes its
// samples in place.
extern uint8_t EmbeddedModule[];
extern const uint32_t EmbeddedModuleSize;

// Vertex and face lists of the four meshes, 7944 bytes.
extern const uint8_t MeshData[];
extern const uint32_t MeshDataSize;

// The picture: colour map, 2x2-block codebook and block stream, 7828 bytes.
extern const uint8_t PictureData[];
extern const uint32_t PictureDataSize;

// The 8x16 font, 256 glyphs of 16 bytes (4096), and the ten text lines (125).
extern const uint8_t FontData[];
extern const uint32_t FontDataSize;
extern const uint8_t TextLines[];
extern const uint32_t TextLinesSize;

}  // namespace demo
