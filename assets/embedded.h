// The data built into the program image by the asset build.
#pragma once
#include <cstdint>

namespace demo {

// The song in the embedded module format. Writable: loading decodes its
// samples in place.
extern uint8_t EmbeddedModule[];
extern const uint32_t EmbeddedModuleSize;

}  // namespace demo
