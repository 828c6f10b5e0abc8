// The program's side of the player: start the song at order 0. The song is
// the embedded module unless the user brought one (SongModule, set before
// the demo starts).
#include <cstdio>

#include "assets/embedded.h"
#include "base/memory.h"
#include "platform/platform.h"
#include "player/format.h"
#include "player/player.h"
#include "runtime/startup.h"

namespace demo {

uint8_t* SongModule = EmbeddedModule;
uint32_t SongModuleSize = EmbeddedModuleSize;

std::string songPlan(const uint8_t* module) {
    uint32_t orders = mxm::header(module).songLength;
    std::string line = "song has " + std::to_string(orders) + (orders == 1 ? " order" : " orders");
    if (orders <= LastSceneOrder)
        return line + ": the scenes after order " + std::to_string(orders - 1) + " will not be shown";
    return line + ": the last scene plays in order " + std::to_string(LastSceneOrder) +
           " unless the song goes back before it";
}

void startMusic() {
    // Without a card the song runs silently, in time: the detected port is
    // passed on whatever it is. A module that does not load would leave the
    // first scene frozen for ever, so that ends the program.
    uint16_t port = playerDetectCard(host::environmentBlock());
    if (!playerLoad(PlayerWorkBlock, 65536, SongModule, SongModuleSize, port)) {
        std::fprintf(stderr, "tramolundevisca: the module does not load: %s\n",
                     mxm::validate(SongModule, SongModuleSize).problem);
        playerStop();
        host::setMode(3);
        host::terminate(1);
    }
    playerStart(0);
}

}  // namespace demo
