#include "runtime/clock.h"

#include <cmath>
#include <cstring>

#include "base/memory.h"
#include "platform/platform.h"
#include "player/player.h"
#include "runtime/seek.h"
#include "runtime/startup.h"

namespace demo {

void (*frameObserver)() = nullptr;
uint32_t (*timerSource)() = playerTimer;
uint16_t (*positionSource)() = playerPosition;

void frameSync() {
    // A seek asked for unwinds from here (the frame drawn is dropped); a
    // replay ends here when it reaches the frame it lands on.
    seekFrameStart();
    bool replay = seekReplaying();
    int32_t drawnWith = timerTicks;

    // Whole periods since the last frame, with 32-bit wrap-around on purpose:
    // the crossing from negative timer values to positive gives one large
    // negative step. A replay reads the virtual clock, not the host.
    timerTicks = static_cast<int32_t>(replay ? playerTimerAt(seekVirtualNow()) : timerSource());
    periodCount = static_cast<uint32_t>(timerTicks) >> 14;
    timeStep = static_cast<int32_t>(periodCount - previousPeriodCount);
    previousPeriodCount = periodCount;

    // The time angle in extended precision, stored as single precision.
    long double angle = static_cast<long double>(timerTicks) * static_cast<long double>(TimeAngleScale);
    timeSin = static_cast<float>(std::sin(angle));
    timeCos = static_cast<float>(std::cos(angle));

    // Show the finished frame on the next retrace and count it; a replay
    // shows nothing and only runs the song on.
    if (replay) {
        seekVirtualRetrace();
    } else {
        host::waitRetrace();
        presentFrame();
    }
    ++frameCounter;
    seekFrameShown(drawnWith);

    // Escape: only the press code ends the demo; the release code (129) does not.
    if (!replay && host::keyboardData() == 1) {
        if (frameObserver) frameObserver();
        shutDown();
    }

    // The music position now, for the scenes to follow the song.
    uint16_t position = replay ? playerPositionAt(seekVirtualNow()) : positionSource();
    musicOrder = static_cast<uint8_t>(position >> 8);
    musicRow = static_cast<uint8_t>(position & 0xFF);
    if (!replay && frameObserver) frameObserver();
}

void presentFrame() { std::memcpy(host::videoMemory(), FrameBuffer, 64000); }

}  // namespace demo
