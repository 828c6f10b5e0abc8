// A sequencer for the embedded module format that keeps the song's clock:
// order table, rows, speed and tempo, pattern break, position jump and
// pattern delay. It is silent; the mixer comes later and takes its place.
#include "player/player.h"

#include <atomic>
#include <cstring>

#include "platform/platform.h"
#include "player/format.h"
#include "runtime/memory.h"

namespace demo {

namespace {

// Everything the player keeps lives in PlayerWorkBlock.
struct PlayerState {
    const uint8_t* module;
    uint32_t size;
    uint16_t port;
    uint8_t running;
    uint8_t songLength, restart, speed, tempo;
    uint8_t order, row, tick;
    uint8_t delayRows;         // extra repeats of the current row (pattern delay)
    uint8_t delayCount;
    int16_t breakRow;          // row to start the next pattern at, -1 none
    int16_t jumpOrder;         // order to go to after this row, -1 none
    uint32_t rowOffset;        // byte offset of the current row's events
    uint16_t rowCount;
    uint64_t nextTickClock;    // PIT clocks since start at which the next tick runs
    uint32_t startOffset;      // 65536 + P
    std::atomic<uint16_t> position;
};
static_assert(sizeof(PlayerState) <= 16384);

PlayerState* state() { return reinterpret_cast<PlayerState*>(PlayerWorkBlock); }

uint32_t tickLength(uint8_t tempo) { return 2983615u / (tempo ? tempo : 1); }

void enterPattern(PlayerState& s, uint8_t order, uint16_t row) {
    if (order >= s.songLength) order = s.restart;
    s.order = order;
    mxm::PatternView pattern = mxm::pattern(s.module, s.size, order);
    s.rowCount = pattern.rows;
    if (row >= s.rowCount) row = 0;
    s.row = static_cast<uint8_t>(row);
    s.rowOffset = pattern.data;
    for (uint16_t r = 0; r < row; ++r) s.rowOffset = mxm::skipRow(s.module, s.size, s.rowOffset);
}

// Row start: read the row's flow effects.
void readRow(PlayerState& s) {
    s.breakRow = -1;
    s.jumpOrder = -1;
    s.delayRows = 0;
    mxm::forEachEvent(s.module, s.size, s.rowOffset, [&](const mxm::Event& e) {
        switch (e.effect) {
        case mxm::EffectSpeedTempo:
            if (e.param >= 32) s.tempo = e.param;
            else if (e.param > 0) s.speed = e.param;
            break;
        case mxm::EffectPatternBreak:
            s.breakRow = static_cast<int16_t>((e.param >> 4) * 10 + (e.param & 15));
            if (s.jumpOrder < 0) s.jumpOrder = static_cast<int16_t>(s.order + 1);
            break;
        case mxm::EffectPositionJump:
            s.jumpOrder = e.param;
            if (s.breakRow < 0) s.breakRow = 0;
            break;
        case mxm::EffectPatternDelay:
            if (s.delayRows == 0) s.delayRows = e.param;
            break;
        default:
            break;
        }
    });
    s.position.store(static_cast<uint16_t>(s.order << 8 | s.row), std::memory_order_release);
}

void nextRow(PlayerState& s) {
    if (s.jumpOrder >= 0) {
        enterPattern(s, static_cast<uint8_t>(s.jumpOrder), static_cast<uint16_t>(s.breakRow));
    } else if (s.row + 1 >= s.rowCount) {
        enterPattern(s, static_cast<uint8_t>(s.order + 1), 0);
    } else {
        ++s.row;
        s.rowOffset = mxm::skipRow(s.module, s.size, s.rowOffset);
    }
    readRow(s);
}

void runTick(PlayerState& s) {
    s.nextTickClock += tickLength(s.tempo);
    if (++s.tick >= s.speed) {
        s.tick = 0;
        if (s.delayCount < s.delayRows) {
            ++s.delayCount;
        } else {
            s.delayCount = 0;
            nextRow(s);
        }
    }
}

// Catches the sequencer up with the time heard now.
void advanceTo(uint64_t clock) {
    PlayerState& s = *state();
    if (!s.running) return;
    while (s.nextTickClock <= clock) runTick(s);
}

}  // namespace

uint16_t playerDetectCard(const char* env) {
    if (!env) return 0;
    for (const char* p = env; *p; p += std::strlen(p) + 1) {
        if (std::strncmp(p, "ULTRASND=", 9) != 0) continue;
        const char* v = p + 9;
        if (v[0] == '2' && v[1] && v[2] == '0' && v[3] == ',' && v[4] && v[4] != '@')
            return static_cast<uint16_t>(0x200 + 16 * (v[1] & 15));
    }
    return 0;
}

int playerLoad(uint8_t* work, uint32_t, uint8_t* module, uint32_t size, uint16_t port) {
    std::memset(work, 0, 16384);
    if (!mxm::validate(module, size)) return 0;
    mxm::decodeDeltas(module, size);
    PlayerState& s = *reinterpret_cast<PlayerState*>(work);
    s.module = module;
    s.size = size;
    s.port = port;
    return 1;
}

void playerStart(uint8_t order) {
    PlayerState& s = *state();
    if (!s.module) return;
    mxm::Header h = mxm::header(s.module);
    s.songLength = static_cast<uint8_t>(h.songLength);
    s.restart = static_cast<uint8_t>(h.restart);
    s.speed = h.speed ? h.speed : 6;
    s.tempo = h.tempo ? h.tempo : 125;
    s.startOffset = 65536 + tickLength(s.tempo);
    s.tick = 0;
    s.delayCount = 0;
    s.nextTickClock = 0;
    enterPattern(s, order, 0);
    readRow(s);
    s.nextTickClock = tickLength(s.tempo);
    s.running = 1;
    host::audioOpen(&playerMix);
}

uint32_t playerTimer() {
    PlayerState& s = *state();
    if (!s.running) return static_cast<uint32_t>(-static_cast<int64_t>(65536));
    return static_cast<uint32_t>(host::audioClock() - s.startOffset);
}

uint16_t playerPosition() {
    if (state()->running) advanceTo(host::audioClock());
    return state()->position.load(std::memory_order_acquire);
}

void playerStop() {
    PlayerState& s = *state();
    if (!s.running) return;
    host::audioClose();
    s.running = 0;
}

void playerMix(int16_t* out, uint32_t frames) { std::memset(out, 0, frames * 4u); }

}  // namespace demo

namespace demo {
namespace {
PlayerRowHook rowHook = nullptr;
}
void playerMute(uint32_t) {}
uint32_t playerLoopCount() { return 0; }
void playerSetRowHook(PlayerRowHook hook) { rowHook = hook; }
uint64_t playerFramesMixed() { return 0; }
}  // namespace demo
