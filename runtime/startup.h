// Start-up, the Timeline and shut-down.
#pragma once
#include <cstdint>
#include <string>

namespace demo {

// The whole program: start-up in its fixed order, the Timeline, shut-down.
// Returns the exit status: 0 at the end or on Escape, 1 when the memory plan
// cannot be allocated (after a one-line message on stderr). Host failures
// that end the demo come back as host::DemoExit and are turned into a status.
int runDemo();

// Start-up: the rounding mode, the memory plan and every builder, in order
// (each declared by its engine's header).
// False (after a one-line message) when the memory plan cannot be allocated.
bool buildStartupData();

// Runs the Timeline from step `first` (1..19) to its end; from 1 it also
// starts watching the song for going back.
void runTimeline(int first = 1);
inline constexpr int TimelineSteps = 19;
extern int timelineStep;                   // the Timeline step running now, 1..19; 0 during start-up
inline constexpr int LastSceneOrder = 22;  // the order the last step runs in; the Timeline ends as the song leaves it
// The end of the Timeline (its last step done, or the song gone back): the
// shut-down sequence, or with seekLoop a jump back to the first frame.
[[noreturn]] void endOfTimeline();

// What the song has played since the Timeline began, for telling when it
// goes back (part of the state a seek saves).
struct SongWatch {
    bool playedOrders[256];
    uint8_t lastOrder, lastRow;
    uint32_t loopsAtOrder;  // the player's start-over count when lastOrder was first heard
};
extern SongWatch songWatch;
// Where the Timeline reads how many times the song has started over: the
// player by default; tests script it with the position.
extern uint32_t (*songLoopSource)();

// The song startMusic plays: the embedded module unless the user brought one
// (set before runDemo; the bytes must stay, since loading decodes them in
// place). A module that does not load ends the demo with status 1.
extern uint8_t* SongModule;
extern uint32_t SongModuleSize;
// One line saying what the demo will do with a song (a valid module of
// `size` bytes): where the demo will end, at what time of the song, and which
// scenes it will not reach.
std::string songPlan(const uint8_t* module, uint32_t size);
// How long the demo runs with that song, in PIT clocks from the song's start
// (where the song walk says it ends); 0 when the module does not walk.
uint64_t demoLength(const uint8_t* module, uint32_t size);

[[noreturn]] void shutDown();  // stop the music, text mode, leave

// Starts SongModule at order 0 on the card the environment names (silently,
// in time, without one).
void startMusic();

}  // namespace demo
