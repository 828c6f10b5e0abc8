// The program's side of the player: start the embedded song at order 0.
#include "assets/embedded.h"
#include "base/memory.h"
#include "platform/platform.h"
#include "player/player.h"
#include "runtime/startup.h"

namespace demo {

void startMusic() {
    // Results are ignored: without a card the song runs silently, in time.
    uint16_t port = playerDetectCard(host::environmentBlock());
    playerLoad(PlayerWorkBlock, 65536, EmbeddedModule, EmbeddedModuleSize, port);
    playerStart(0);
}

}  // namespace demo
