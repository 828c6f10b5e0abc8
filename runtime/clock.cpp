#include "runtime/clock.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "platform/platform.h"
#include "player/player.h"
#include "runtime/memory.h"
#include "runtime/startup.h"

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
void (*frameObserver)() = nullptr;
uint32_t (*timerSource)() = playerTimer;
uint16_t (*positionSource)() = playerPosition;

const float TimeAngleScale = std::bit_cast<float>(uint32_t{0x35C9539C});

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

void frameSync() {
    // Whole periods since the last frame, with 32-bit wrap-around on purpose:
    // the crossing from negative timer values to positive gives one large
    // negative step.
    timerTicks = static_cast<int32_t>(timerSource());
    periodCount = static_cast<uint32_t>(timerTicks) >> 14;
    timeStep = static_cast<int32_t>(periodCount - previousPeriodCount);
    previousPeriodCount = periodCount;

    // The time angle in extended precision, stored as single precision.
    long double angle = static_cast<long double>(timerTicks) * static_cast<long double>(TimeAngleScale);
    timeSin = static_cast<float>(std::sin(angle));
    timeCos = static_cast<float>(std::cos(angle));

    // Show the finished frame on the next retrace and count it.
    host::waitRetrace();
    presentFrame();
    ++frameCounter;

    // Escape: only the press code ends the demo; the release code (129) does not.
    if (host::keyboardData() == 1) {
        if (frameObserver) frameObserver();
        shutDown();
    }

    // The music position now, for the scenes to follow the song.
    uint16_t position = positionSource();
    musicOrder = static_cast<uint8_t>(position >> 8);
    musicRow = static_cast<uint8_t>(position & 0xFF);
    if (frameObserver) frameObserver();
}

void clearFrame() { std::memset(FrameBuffer, 0, 64000); }

void presentFrame() { std::memcpy(host::videoMemory(), FrameBuffer, 64000); }

}  // namespace demo
