#include "base/clock.h"

#include <cstring>

#include "base/memory.h"

namespace demo {

int32_t timerTicks;
uint32_t periodCount;
uint32_t previousPeriodCount;
int32_t timeStep;
float timeSin;
float timeCos;
uint16_t frameCounter;
uint8_t musicOrder;
uint8_t musicRow;

const float TimeAngleScale = __builtin_bit_cast(float, uint32_t{0x35C9539C});

void resetClock() {
    timerTicks = 0;
    periodCount = previousPeriodCount = 0;
    timeStep = 0;
    timeSin = 0.0f;
    timeCos = 1.0f;
    // Mesh records are loaded with both stamps 1; counting from 2 makes the
    // first frame's stamps differ from every freshly loaded record.
    frameCounter = 2;
    musicOrder = musicRow = 0;
}

void clearFrame() { std::memset(FrameBuffer, 0, 64000); }

}  // namespace demo
