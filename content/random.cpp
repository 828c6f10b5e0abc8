#include "content/random.h"

namespace demo {

uint16_t randomState = 0;

uint16_t nextRandom() {
    const uint16_t rotated = static_cast<uint16_t>((randomState >> 3) | (randomState << 13));
    randomState = static_cast<uint16_t>((rotated ^ 0x7396u) + 0x3737u);
    return randomState;
}

}  // namespace demo
