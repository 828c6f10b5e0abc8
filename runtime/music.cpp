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

namespace {

// Where the demo and the song end, found by walking the song: the demo ends
// at the first row that goes back to an order already played or past the
// last scene's order, the song at the first row after it starts over.
struct SongCourse {
    bool played[256] = {};
    int lastOrder = -1;  // the order of the last row before the demo's end
    int previous = -1;
    uint64_t demoEnd = 0, songEnd = 0;
    bool demoEnded = false, songEnded = false;

    static bool row(void* self, uint8_t order, uint8_t, uint64_t clock, uint32_t loops) {
        auto& c = *static_cast<SongCourse*>(self);
        if (!c.demoEnded && (order > LastSceneOrder || loops > 0 || (order != c.previous && c.played[order]))) {
            c.demoEnded = true;
            c.demoEnd = clock;
            c.lastOrder = c.previous;
        }
        c.played[order] = true;
        c.previous = order;
        if (loops > 0) {
            c.songEnded = true;
            c.songEnd = clock;
        }
        return !c.songEnded;
    }
};

// Minutes and seconds, rounded to the second: "2:56".
std::string minutes(uint64_t clocks) {
    uint64_t seconds = (clocks + host::PitRate / 2) / host::PitRate;
    char text[24];
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

// Walks the song to where it and the demo end; false when it does not walk.
bool walkCourse(const uint8_t* module, uint32_t size, SongCourse& course) {
    alignas(64) static uint8_t walkBlock[16384];
    constexpr uint64_t Limit = uint64_t{60 * 60} * host::PitRate;  // an hour: a song that never ends is cut there
    if (!playerWalkSong(walkBlock, module, size, Limit, SongCourse::row, &course)) return false;
    if (!course.songEnded) course.songEnd = Limit;
    if (!course.demoEnded) course.demoEnd = course.songEnd, course.lastOrder = course.previous;
    return true;
}

}  // namespace

uint64_t demoLength(const uint8_t* module, uint32_t size) {
    SongCourse course;
    return walkCourse(module, size, course) ? course.demoEnd : 0;
}

std::string songPlan(const uint8_t* module, uint32_t size) {
    uint32_t orders = mxm::header(module).songLength;
    std::string line = "song has " + std::to_string(orders) + (orders == 1 ? " order" : " orders");
    SongCourse course;
    if (!walkCourse(module, size, course)) return line;
    std::string after = std::to_string(course.lastOrder);
    if (course.demoEnd < course.songEnd)
        line += ": the demo ends after order " + after + ", at " + minutes(course.demoEnd) +
                (course.songEnded ? " of the song's " + minutes(course.songEnd)
                                  : " (the song goes on for more than an hour)");
    else line += ": the demo ends with the song, after order " + after + " at " + minutes(course.songEnd);
    if (course.lastOrder < LastSceneOrder) line += "; the scenes after order " + after + " will not be shown";
    return line;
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
