// The program's view of the player: detect, load, start, timer, position,
// stop; and playerMix, the host's audio source, which runs the sequencer
// tick by tick as it mixes.
//
// Time: a tick lasts 2983615 / tempo PIT clocks (integer division). Tick
// starts are kept in PIT clocks since playerStart and turned into output
// frames with floor(clock * rate / 1193182), so the song keeps exact time at
// any output rate. Whenever playerMix returns, every tick that starts at or
// before its next frame has run, so every row that has begun by the time
// heard now is in the ring below.
//
// Sharing without locks: the mixer writes one 64-bit entry (start clock,
// order, row) per row start into a small ring; playerPosition reads the ring
// and picks the newest entry whose clock is not after host::audioClock().
#include "player/player.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/platform.h"
#include "player/format.h"
#include "player/player_internal.h"

namespace demo {

namespace player {

namespace {
constexpr uint32_t MixChunk = 512;  // frames mixed per pass into the 32-bit buffer

// The state lives at the start of the work block given to playerLoad, built
// there as an object (placement new), so its atomics are real atomics; before
// any load it is a cleared, idle state of its own.
State idle{};
State* current = &idle;
bool playing = false;  // between playerStart and playerStop (kept outside the block)
PlayerRowHook rowHook = nullptr;

void publishRow(State& s) {
    uint32_t n = s.ringCount.load(std::memory_order_relaxed);
    uint64_t entry = s.tickClock << 16 | uint64_t{s.rowOrder} << 8 | s.rowRow;
    s.ring[n % RingSize].store(entry, std::memory_order_release);
    s.ringCount.store(n + 1, std::memory_order_release);
    if (rowHook) rowHook(s.rowOrder, s.rowRow, frameAt(s.tickClock, s.rate));
}

}  // namespace

// Runs the tick that starts at nextTickClock.
void processTick(State& s) {
    s.tickClock = s.nextTickClock;
    runTick(s);
    s.nextTickClock = s.tickClock + tickLength(s.tempo);
    s.tickFrames = static_cast<uint32_t>(frameAt(s.nextTickClock, s.rate) - frameAt(s.tickClock, s.rate));
    updateVoices(s);
    if (s.rowStarted) publishRow(s);
}

namespace {

// Every tick whose first frame is the next frame to mix, or earlier.
void processDueTicks(State& s) {
    while (frameAt(s.nextTickClock, s.rate) <= s.framesMixed) processTick(s);
}
}  // namespace

State& state() { return *current; }

uint64_t frameAt(uint64_t clock, uint32_t rate) {
    using host::PitRate;
    return clock / PitRate * rate + clock % PitRate * rate / PitRate;
}

}  // namespace player

using player::State;

uint16_t playerDetectCard(const char* env) {
    if (!env) return 0;
    for (const char* p = env; *p; p += std::strlen(p) + 1) {
        if (std::strncmp(p, "ULTRASND=", 9) != 0) continue;
        const char* v = p + 9;
        // "2x0,..." with x the port's middle digit; an at sign in fifth place
        // is a different card's setting.
        if (v[0] == '2' && v[1] && v[2] == '0' && v[3] == ',' && v[4] != '@')
            return static_cast<uint16_t>(0x200 + 16 * (v[1] & 15));
    }
    return 0;
}

namespace {
// A cleared State built in `work` for `module`, or nullptr when the block is
// not aligned or the module not valid (then the State is left cleared).
State* newState(uint8_t* work, const uint8_t* module, uint32_t size, State*& built) {
    // A State is trivially destructible: the one a block held before is simply
    // built over (its block may be gone already).
    static_assert(std::is_trivially_destructible_v<State>);
    static_assert(alignof(State) <= 8, "playerLoad's contract: an 8-byte aligned block");
    built = nullptr;
    if (reinterpret_cast<uintptr_t>(work) % alignof(State) != 0) return nullptr;
    std::memset(work, 0, 16384);
    built = new (work) State{};
    return mxm::validate(module, size) ? built : nullptr;
}

// The State's view of a valid module: where it is and its header's settings.
void takeModule(State& s, const uint8_t* module, uint32_t size) {
    s.module = module;
    s.size = size;
    s.header = mxm::header(module);
    s.linear = s.header.flags & mxm::FlagLinear;
    s.keepPanning = (s.header.flags & mxm::FlagKeepPanning) ? 1 : 0;
}
}  // namespace

int playerWalkSong(uint8_t* work, const uint8_t* module, uint32_t size, uint64_t limit, PlayerWalkRow row,
                   void* context) {
    State* built;
    State* walk = newState(work, module, size, built);
    if (!walk) return 0;
    State& s = *walk;
    takeModule(s, module, size);
    s.rate = 48000;
    player::startSong(s, 0);
    // The sequencer alone, tick by tick: timing never depends on the voices.
    for (uint64_t clock = 0; clock <= limit; clock += player::tickLength(s.tempo)) {
        player::runTick(s);
        if (s.rowStarted && !row(context, s.rowOrder, s.rowRow, clock, s.loops)) break;
    }
    return 1;
}

int playerLoad(uint8_t* work, uint32_t maxTimerPeriod, uint8_t* module, uint32_t size, uint16_t port) {
    if (player::playing) playerStop();
    State* built;
    State* loaded = newState(work, module, size, built);
    if (built) {
        player::current = built;
        built->timerPeriod = maxTimerPeriod;
    }
    if (!loaded) return 0;
    State& s = *loaded;
    mxm::decodeDeltas(module, size);
    // Nothing keeps a module's sample data from overlapping its own headers or
    // patterns, and decoding the deltas rewrites those bytes: what will be
    // played is checked again as it now stands.
    if (!mxm::validate(module, size)) return 0;
    takeModule(s, module, size);
    s.port = port;
    s.loaded = 1;
    return 1;
}

void playerStart(uint8_t order) {
    State& s = player::state();
    if (!s.loaded) return;
    if (player::playing) playerStop();
    s.rate = host::audioRate();
    if (s.rate == 0) s.rate = 48000;
    player::prepareOutput();
    player::startSong(s, order);
    s.startOffset = s.timerPeriod + player::tickLength(s.tempo);
    s.tickClock = s.nextTickClock = 0;
    s.framesMixed = 0;
    s.framesMixedShared.store(0, std::memory_order_relaxed);
    s.ringCount.store(0, std::memory_order_relaxed);
    s.loopCount.store(0, std::memory_order_relaxed);
    std::memset(s.voices, 0, sizeof s.voices);
    // The first tick (row 0) runs now, so the position is there before any sound.
    player::processDueTicks(s);
    s.running = 1;
    player::playing = true;
    host::audioOpen(&playerMix);
}

uint32_t playerTimer() { return playerTimerAt(player::state().running ? host::audioClock() : 0); }

uint32_t playerTimerAt(uint64_t clock) {
    State& s = player::state();
    if (!s.running) return static_cast<uint32_t>(-static_cast<int64_t>(s.startOffset ? s.startOffset : s.timerPeriod));
    return static_cast<uint32_t>(clock - s.startOffset);
}

uint16_t playerPosition() {
    State& s = player::state();
    return playerPositionAt(s.running ? host::audioClock() : ~uint64_t{0});
}

uint16_t playerPositionAt(uint64_t now) {
    State& s = player::state();
    uint32_t n = s.ringCount.load(std::memory_order_acquire);
    if (n == 0) return 0;
    if (!s.running) now = ~uint64_t{0};
    uint32_t count = n < player::RingSize ? n : player::RingSize;
    uint64_t entry = 0;
    for (uint32_t i = 0; i < count; ++i) {
        entry = s.ring[(n - 1 - i) % player::RingSize].load(std::memory_order_acquire);
        if ((entry >> 16) <= now) break;
    }
    return static_cast<uint16_t>(entry & 0xFFFF);  // else the oldest kept: the ring ran far ahead
}

void playerStop() {
    if (!player::playing) return;
    host::audioClose();
    player::state().running = 0;
    player::playing = false;
}

void playerMix(int16_t* out, uint32_t frames) {
    State& s = player::state();
    if (!s.running) {
        std::memset(out, 0, frames * 4u);
        return;
    }
    float accum[2 * player::MixChunk];
    while (frames) {
        player::processDueTicks(s);
        uint64_t untilTick = player::frameAt(s.nextTickClock, s.rate) - s.framesMixed;
        uint32_t n = frames < player::MixChunk ? frames : player::MixChunk;
        if (untilTick < n) n = static_cast<uint32_t>(untilTick);
        if (s.port) {
            std::memset(accum, 0, n * 2 * sizeof(float));
            player::mixVoices(s, accum, n);
            player::outputBlock(accum, out, 2 * n);
        } else {
            std::memset(out, 0, n * 4u);  // no card: silence, same timing
        }
        s.framesMixed += n;
        out += 2 * n;
        frames -= n;
    }
    player::processDueTicks(s);
    s.framesMixedShared.store(s.framesMixed, std::memory_order_release);
}

void playerMute(uint32_t mask) { player::state().muteMask.store(mask, std::memory_order_relaxed); }
uint32_t playerLoopCount() { return player::state().loopCount.load(std::memory_order_acquire); }
void playerSetRowHook(PlayerRowHook hook) { player::rowHook = hook; }
void playerSetInterpolation(PlayerInterpolation mode) { player::setInterpolation(mode); }
uint64_t playerFramesMixed() { return player::state().framesMixedShared.load(std::memory_order_acquire); }

}  // namespace demo
