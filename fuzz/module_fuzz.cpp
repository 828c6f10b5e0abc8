// Arbitrary bytes as an embedded module: playerLoad must refuse or accept
// without reading outside them, and an accepted module must play (a bounded
// stretch of mixing) without faults.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/memory.h"
#include "hosts/headless/headless.h"
#include "platform/platform.h"
#include "player/player.h"

namespace {
alignas(64) uint8_t workBlock[16384];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace demo;
    if (size > (1u << 20)) return 0;
    // An exact-size heap copy, so the address sanitizer sees any read past the end.
    std::vector<uint8_t> module(data, data + size);
    headless::Settings s;
    s.audioRate = 8000;
    s.fps = 100;  // 80 frames a retrace
    s.renderAudio = false;
    headless::configure(s);
    PlayerWorkBlock = workBlock;
    if (!playerLoad(workBlock, 65536, module.data(), static_cast<uint32_t>(module.size()), 0x240)) return 0;
    playerStart(0);
    for (int i = 0; i < 300; ++i) {  // three seconds of song
        host::waitRetrace();
        (void)playerPosition();
        (void)playerTimer();
    }
    playerStop();
    return 0;
}
