// Seeking (runtime/seek.h): snapshots of the whole program state at the
// Timeline's step starts, and replays on the virtual clock from them.
#include "runtime/seek.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/clock.h"
#include "base/memory.h"
#include "content/random.h"
#include "fx/particles.h"
#include "palette/palette.h"
#include "platform/platform.h"
#include "player/player.h"
#include "render3d/camera.h"
#include "render3d/mesh.h"
#include "render3d/morph.h"
#include "render3d/raster.h"
#include "runtime/startup.h"
#include "scenes/objects.h"
#include "scenes/scenes.h"

namespace demo {

double seekFrameRate = 70.086;
bool seekPlayIsVirtual = false;
uint64_t seekSnapshotBudget = 64u << 20;
bool seekLoop = false;

namespace {

constexpr double PitRate = static_cast<double>(host::PitRate);  // PIT clocks a second
constexpr uint32_t PageBytes = 4096;

// Every global the engines, the scenes and the Timeline keep from one frame
// to the next, beside the memory plan's blocks: what a snapshot saves. The
// memory plan's buffer pointers are set once, except the three image buffers
// that are swapped; the player keeps all of its state in PlayerWorkBlock.
struct StateVar {
    void* at;
    uint32_t bytes;
};
#define DEMO_STATE(v) \
    StateVar { &(v), sizeof(v) }
const StateVar ProgramState[] = {
    // base: the clock and the swapped image buffers
    DEMO_STATE(timerTicks),
    DEMO_STATE(periodCount),
    DEMO_STATE(previousPeriodCount),
    DEMO_STATE(timeStep),
    DEMO_STATE(timeSin),
    DEMO_STATE(timeCos),
    DEMO_STATE(frameCounter),
    DEMO_STATE(musicOrder),
    DEMO_STATE(musicRow),
    DEMO_STATE(FrameBuffer),
    DEMO_STATE(OverlayBuffer),
    DEMO_STATE(OverlayBackBuffer),
    // palette: the fader (its values live in the plan)
    DEMO_STATE(FaderStepsLeft),
    // render3d: camera, object transform, morph, render list, rasteriser edges
    DEMO_STATE(Camera),
    DEMO_STATE(ViewMatrix),
    DEMO_STATE(objectAngles),
    DEMO_STATE(objectOffset),
    DEMO_STATE(objectScale),
    DEMO_STATE(morphStepCount),
    DEMO_STATE(morphStepsLeft),
    DEMO_STATE(renderListCount),
    DEMO_STATE(renderListWrite),
    DEMO_STATE(clipVertexWrite),
    DEMO_STATE(edgeLeftX),
    DEMO_STATE(edgeRightX),
    DEMO_STATE(edgeU),
    DEMO_STATE(edgeV),
    DEMO_STATE(edgeDepth),
    DEMO_STATE(stepLeftX),
    DEMO_STATE(stepRightX),
    DEMO_STATE(stepU),
    DEMO_STATE(stepV),
    DEMO_STATE(stepDepth),
    DEMO_STATE(gradU),
    DEMO_STATE(gradV),
    DEMO_STATE(gradDepth),
    DEMO_STATE(rowIndex),
    // content: the random generator
    DEMO_STATE(randomState),
    // fx: particles
    DEMO_STATE(particleCount),
    DEMO_STATE(ParticleTemplate),
    // scenes: the particle camera's phase start, the ring
    DEMO_STATE(sceneStartTicks),
    DEMO_STATE(ringRadius),
    DEMO_STATE(ringStep),
    DEMO_STATE(ringAngle),
    // runtime: the Timeline's step and its watch on the song
    DEMO_STATE(timelineStep),
    DEMO_STATE(songWatch),
};
#undef DEMO_STATE

uint32_t programStateBytes() {
    uint32_t n = 0;
    for (const StateVar& v : ProgramState) n += v.bytes;
    return n;
}

// The arena span the memory plan's seven blocks cover, whole pages.
uint8_t* arenaStart() { return const_cast<uint8_t*>(memoryBlock(0)); }
uint32_t arenaBytes() {
    const uint8_t* end = memoryBlock(6) + BlockSizes[6];
    uint32_t bytes = static_cast<uint32_t>(end - memoryBlock(0));
    return (bytes + PageBytes - 1) / PageBytes * PageBytes;
}

struct Snapshot {
    int step = -1;      // -1: none; 0: before the start-up frames; 1..19 a step's start
    long frame = 0;     // the first frame shown from here
    uint64_t used = 0;  // for dropping the least recently used
    std::vector<uint8_t> globals;
    uint8_t dac[host::DacStateBytes];
    std::vector<uint32_t> pages;  // arena pages that differ from step 0's, ascending
    std::vector<uint8_t> pageData;
    uint64_t bytes() const { return globals.size() + sizeof dac + pages.size() * 4 + pageData.size(); }
};

Snapshot snapshots[TimelineSteps + 1];
std::vector<uint8_t> baseArena;  // step 0's arena, whole
uint64_t useCount = 0;

bool inRun = false;  // between seekDemoStart and seekDemoEnd
bool pending = false;
SeekTarget pendingTarget;
bool startJump = false;  // pendingTarget set before the run: where the demo starts

bool replaying = false;
SeekTarget replayTarget;  // Frame or Scene
std::chrono::steady_clock::time_point replayStarted;
long replayFrom = 0;

long nextFrame = 0;  // index of the frame frameSync shows next
long shownIndex = -1;
uint64_t shownReading = 0;
long sceneStarts[TimelineSteps + 1];
long endFrame = -1;  // the last frame, once a run has shown or replayed it
SeekStats stats;

uint64_t clockAt(long n) { return static_cast<uint64_t>(static_cast<double>(n) * PitRate / seekFrameRate); }

void take(Snapshot& s, int step) {
    s.step = step;
    s.frame = nextFrame;
    s.used = ++useCount;
    s.globals.resize(programStateBytes());
    uint8_t* g = s.globals.data();
    for (const StateVar& v : ProgramState) {
        std::memcpy(g, v.at, v.bytes);
        g += v.bytes;
    }
    host::dacSave(s.dac);
    const uint8_t* arena = arenaStart();
    uint32_t bytes = arenaBytes();
    s.pages.clear();
    s.pageData.clear();
    if (step == 0) {
        baseArena.assign(arena, arena + bytes);
        return;
    }
    for (uint32_t p = 0; p < bytes / PageBytes; ++p) {
        const uint8_t* page = arena + p * PageBytes;
        if (std::memcmp(page, baseArena.data() + p * PageBytes, PageBytes) == 0) continue;
        s.pages.push_back(p);
        s.pageData.insert(s.pageData.end(), page, page + PageBytes);
    }
}

void restore(const Snapshot& s) {
    const uint8_t* g = s.globals.data();
    for (const StateVar& v : ProgramState) {
        std::memcpy(v.at, g, v.bytes);
        g += v.bytes;
    }
    host::dacRestore(s.dac);
    uint8_t* arena = arenaStart();
    std::memcpy(arena, baseArena.data(), baseArena.size());
    for (size_t i = 0; i < s.pages.size(); ++i)
        std::memcpy(arena + s.pages[i] * PageBytes, s.pageData.data() + i * PageBytes, PageBytes);
    nextFrame = s.frame;
}

uint64_t snapshotMemory() {
    uint64_t n = baseArena.size();
    for (const Snapshot& s : snapshots)
        if (s.step >= 0) n += s.bytes();
    return n;
}

// Beyond the budget the least recently used snapshot goes (never step 0's).
void keepWithinBudget() {
    while (snapshotMemory() > seekSnapshotBudget) {
        Snapshot* oldest = nullptr;
        for (int i = 1; i <= TimelineSteps; ++i)
            if (snapshots[i].step >= 0 && (!oldest || snapshots[i].used < oldest->used)) oldest = &snapshots[i];
        if (!oldest) return;
        *oldest = Snapshot{};
    }
}

// The target as a frame index where one is known; a scene past the known
// ones stays a scene until a replay reaches its start.
SeekTarget resolve(SeekTarget t) {
    if (t.kind == SeekTarget::Time)
        t = {SeekTarget::Frame, frameAtTime(t.value < 0 ? 0 : static_cast<uint64_t>(t.value))};
    if (t.kind == SeekTarget::Scene) {
        int step = static_cast<int>(t.value < 1 ? 1 : t.value > TimelineSteps ? TimelineSteps : t.value);
        t.value = step;
        if (sceneStarts[step] >= 0) t = {SeekTarget::Frame, sceneStarts[step]};
    }
    if (t.kind == SeekTarget::Frame) {
        if (t.value < 0) t.value = 0;
        if (endFrame >= 0 && t.value > endFrame) t.value = endFrame;
    }
    return t;
}

void finishReplay() {
    replaying = false;
    host::audioResume(clockAt(nextFrame));
    stats.replayedFrames = nextFrame - replayFrom;
    stats.lastMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - replayStarted).count();
    ++stats.seeks;
}

}  // namespace

bool parseSeekTarget(const std::string& text, SeekTarget& target, std::string& error) {
    auto bad = [&](const std::string& why) {
        error = why;
        return false;
    };
    if (text.rfind("scene:", 0) == 0) {
        std::string n = text.substr(6);
        char* end = nullptr;
        long step = std::strtol(n.c_str(), &end, 10);
        if (n.empty() || *end || step < 1 || step > TimelineSteps)
            return bad("the scene must be a number from 1 to 19, not '" + n + "'");
        target = {SeekTarget::Scene, step};
        return true;
    }
    double minutes = 0;
    std::string seconds = text;
    size_t colon = text.find(':');
    if (colon != std::string::npos) {
        std::string m = text.substr(0, colon);
        char* end = nullptr;
        long v = std::strtol(m.c_str(), &end, 10);
        if (m.empty() || *end || v < 0 || v > 600)
            return bad("'" + text + "' is not a time (SECONDS, M:SS or scene:N)");
        minutes = static_cast<double>(v);
        seconds = text.substr(colon + 1);
        if (seconds.size() < 2 || seconds[0] < '0' || seconds[0] > '5' || seconds[1] < '0' || seconds[1] > '9')
            return bad("'" + text + "' is not a time (SECONDS, M:SS or scene:N)");
    }
    char* end = nullptr;
    double s = std::strtod(seconds.c_str(), &end);
    if (seconds.empty() || *end || !(s >= 0) || s > 36000 || seconds[0] == '+' || seconds[0] == '-' ||
        seconds.find_first_of("xXpPeEnNiI") != std::string::npos)
        return bad("'" + text + "' is not a time (SECONDS, M:SS or scene:N)");
    target = {SeekTarget::Time, static_cast<int64_t>(std::llround((minutes * 60 + s) * PitRate))};
    return true;
}

void seekTo(SeekTarget target) {
    pending = true;
    pendingTarget = target;
    if (!inRun) startJump = true;
}

bool seekPending() { return pending; }
long shownFrame() { return shownIndex; }
uint64_t shownClock() { return shownReading; }
int shownScene() { return timelineStep; }
bool seekReplaying() { return replaying; }
uint64_t frameReading(long index) { return index <= 0 ? 0 : clockAt(index - 1); }

long frameAtTime(uint64_t clock) {
    if (clock == 0) return 0;
    long m = static_cast<long>(static_cast<double>(clock) * seekFrameRate / PitRate);
    while (m > 0 && clockAt(m - 1) >= clock) --m;
    while (clockAt(m) < clock) ++m;
    return m + 1;  // frame m + 1 reads clockAt(m)
}

long sceneStartFrame(int step) { return step >= 1 && step <= TimelineSteps ? sceneStarts[step] : -1; }
long lastFrame() { return endFrame; }

SeekStats seekStats() {
    SeekStats s = stats;
    s.snapshots = 0;
    for (const Snapshot& n : snapshots) s.snapshots += n.step >= 0;
    s.snapshotBytes = snapshotMemory();
    return s;
}

void seekDemoStart() {
    for (Snapshot& s : snapshots) s = Snapshot{};
    for (long& f : sceneStarts) f = -1;
    baseArena.clear();
    replaying = false;
    nextFrame = 0;
    shownIndex = -1;
    shownReading = 0;
    endFrame = -1;
    stats = SeekStats{};
    useCount = 0;
    take(snapshots[0], 0);
    // A start point asked for before the run jumps at the first frame, with
    // the sound still held; otherwise the song starts now, with frame 0.
    if (!(pending && startJump)) {
        pending = false;
        host::audioResume(0);
    }
    startJump = false;
    inRun = true;
}

void seekDemoEnd() {
    inRun = false;
    replaying = false;
    pending = false;
}

void seekStepStart(int step) {
    bool virtualRun = replaying || seekPlayIsVirtual;
    if (!virtualRun) return;
    sceneStarts[step] = nextFrame;
    Snapshot& s = snapshots[step];
    if (s.step == step && s.frame == nextFrame) s.used = ++useCount;
    else {
        take(s, step);
        keepWithinBudget();
    }
    if (replaying && replayTarget.kind == SeekTarget::Scene && replayTarget.value <= step)
        replayTarget = {SeekTarget::Frame, nextFrame};
}

void seekFrameStart() {
    if (replaying) {
        if (replayTarget.kind == SeekTarget::Frame && nextFrame >= replayTarget.value) finishReplay();
        return;
    }
    if (pending) throw SeekJump{};
}

int seekRestore() {
    pending = false;
    SeekTarget t = resolve(pendingTarget);
    // The latest snapshot at or before the target.
    const Snapshot* from = &snapshots[0];
    for (const Snapshot& s : snapshots) {
        if (s.step < 0) continue;
        bool before = t.kind == SeekTarget::Frame ? s.frame <= t.value : s.step <= t.value;
        if (before && s.frame >= from->frame) from = &s;
    }
    replayStarted = std::chrono::steady_clock::now();
    host::audioHold();
    restore(*from);
    const_cast<Snapshot*>(from)->used = ++useCount;
    stats.fromStep = from->step;
    replayFrom = from->frame;
    replayTarget = t;
    replaying = true;
    return from->step;
}

uint64_t seekVirtualNow() { return clockAt(nextFrame); }

void seekVirtualRetrace() {
    // As the headless back-end does at a retrace: the song mixed up to the
    // virtual time of the retrace after frame nextFrame, here into nothing.
    uint32_t rate = host::audioRate();
    uint64_t target = clockAt(nextFrame + 1) * rate / host::PitRate;
    static int16_t scratch[2 * 4096];
    for (uint64_t done = playerFramesMixed(); done < target;) {
        uint32_t n = target - done < 4096 ? static_cast<uint32_t>(target - done) : 4096;
        playerMix(scratch, n);
        done += n;
    }
}

void seekFrameShown(int32_t drawnWith) {
    shownIndex = nextFrame++;
    shownReading = shownIndex == 0 ? 0 : static_cast<uint32_t>(static_cast<uint32_t>(drawnWith) - playerTimerAt(0));
}

bool seekAtEnd() {
    if (replaying || seekPlayIsVirtual) endFrame = nextFrame - 1;
    if (replaying) {
        // Past the end: land on the last frame instead.
        replaying = false;
        pending = true;
        pendingTarget = {SeekTarget::Frame, endFrame};
        return true;
    }
    if (pending) return true;  // a jump asked for on the last frame goes where it was asked to
    if (seekLoop) {
        pending = true;
        pendingTarget = {SeekTarget::Frame, 0};
        return true;
    }
    return false;
}

}  // namespace demo
