// The web back-end: the page's canvas, requestAnimationFrame pacing, the
// keyboard and Web Audio, on emscripten's own APIs. The C++ stack is
// suspended in waitRetrace (ASYNCIFY) until the page's next animation frame
// at or after the next 70.086 Hz slot, so the Timeline runs unchanged.
//
// In test mode (chosen at start, index.html?test) every call goes to the
// headless back-end instead: its virtual clock, its silent lockstep audio.
// The page's side of each call is in page.js (the demoWeb object).
#include "hosts/web/web_host.h"

#include <emscripten.h>

#include <cstring>
#include <vector>

#include "hosts/headless/headless.h"
#include "platform/arena.h"
#include "platform/host_common.h"
#include "platform/platform.h"

// Suspends until the page's next animation frame at or after the next slot;
// while the page is hidden there are no animation frames, so the demo waits.
EM_ASYNC_JS(void, demo_web_wait_frame, (), { await demoWeb.waitFrame(); });
// Test mode: gives the page a turn (input, drawing, the report) now and then.
EM_ASYNC_JS(void, demo_web_yield, (), { await demoWeb.yieldTurn(); });
// Suspends until the viewer starts the demo (and the sound, if any, plays).
EM_ASYNC_JS(void, demo_web_wait_start, (), { await demoWeb.waitStart(); });
EM_JS(void, demo_web_show, (const uint8_t* rgba), { demoWeb.show(rgba); });
EM_JS(int, demo_web_escape_pressed, (), { return demoWeb.takeEscape(); });
EM_JS(int, demo_web_escape_released, (), { return demoWeb.takeEscapeRelease(); });
EM_JS(double, demo_web_now, (), { return demoWeb.now(); });
EM_JS(int, demo_web_audio_rate, (), { return demoWeb.audioRate(); });
EM_JS(double, demo_web_audio_heard, (), { return demoWeb.audioHeard(); });
EM_JS(double, demo_web_audio_queued, (), { return demoWeb.audioQueued(); });
EM_JS(void, demo_web_audio_post, (const int16_t* samples, int frames), { demoWeb.audioPost(samples, frames); });
EM_JS(void, demo_web_audio_stop, (), { demoWeb.audioStop(); });
EM_JS(void, demo_web_audio_flush, (), { demoWeb.audioFlush(); });

namespace demo::web {

namespace {
constexpr uint32_t BlockFrames = 1024;  // frames mixed per block posted to the page
constexpr double LeadSeconds = 0.25;    // mixed ahead of what is heard, against main-thread stalls
constexpr double TestTurnMs = 50;       // test mode: longest run between two turns of the page

bool testMode = false;
uint8_t video[64000];
host::Dac palette;
// The DAC as it stood when the frame now in video memory was presented: it is
// shown at the next retrace, after the program has changed the DAC for the
// frame it draws next, so the two are kept together (as natively).
uint8_t shownPalette[768];
uint8_t rgba[64000 * 4];
uint8_t keyboard = 0;
std::vector<char> environment;

host::AudioSource source = nullptr;
uint32_t rate = 48000;
bool audible = false;         // blocks go to Web Audio; otherwise the clock is the page's time
double openedAtMs = 0;        // silent clock: page time at audioOpen
uint64_t mixedFrames = 0;     // frames pulled from the source since audioOpen or audioResume
host::HeardClock heardClock;  // audioClock's conversion and its last value, from the last audioResume
// A seek: while held nothing is pulled; audioResume makes the clock read its
// `clock` and counts what is heard from the next block posted on (the page
// drops the blocks posted before it and counts them as played).
bool held = false;
uint64_t clockBase = 0;     // PIT clocks at the last audioResume (0 from audioOpen)
double heardOrigin = 0;     // the page's count of frames played when the first block after it starts
uint64_t postedFrames = 0;  // frames posted to the page since audioOpen
double lastTurnMs = 0;

// Pulls the source up to `frames` frames in all, posting each block to Web
// Audio when it is heard, or into scratch when the run is silent.
void mixTo(uint64_t frames) {
    static int16_t block[2 * BlockFrames];
    while (source && !held && mixedFrames < frames) {
        uint64_t left = frames - mixedFrames;
        uint32_t n = left < BlockFrames ? static_cast<uint32_t>(left) : BlockFrames;
        source(block, n);
        if (audible) demo_web_audio_post(block, static_cast<int>(n));
        mixedFrames += n;
        postedFrames += n;
    }
}

void show() {
    uint8_t colours[256][4];
    for (int i = 0; i < 256; ++i) {
        colours[i][0] = host::dacTo8(shownPalette[3 * i]);
        colours[i][1] = host::dacTo8(shownPalette[3 * i + 1]);
        colours[i][2] = host::dacTo8(shownPalette[3 * i + 2]);
        colours[i][3] = 255;
    }
    for (int i = 0; i < 64000; ++i) std::memcpy(rgba + 4 * i, colours[video[i]], 4);
    demo_web_show(rgba);
}
}  // namespace

void startTestMode() {
    testMode = true;
    headless::configure(headless::Settings{});
    lastTurnMs = demo_web_now();
}

bool inTestMode() { return testMode; }

void prepareNextRun() {
    host::arenaReset(~0u);
    keyboard = 0;
}

void showIndexed(const uint8_t* pixels, const uint8_t* dac6) {
    std::memcpy(video, pixels, sizeof video);
    std::memcpy(shownPalette, dac6, sizeof shownPalette);
    show();
}

}  // namespace demo::web

namespace demo::host {

using namespace demo::web;

void* allocate(uint32_t bytes) { return testMode ? headless::allocate(bytes) : arenaAllocate(bytes); }
uint8_t* arenaBase() { return testMode ? headless::arenaBase() : arenaStart(); }

// The switch to the demo's graphics mode comes once the start-up data is
// built: there the page waits for the viewer's start, so the start itself
// only has to resume the sound and draw.
void setMode(int mode) {
    if (testMode) return headless::setMode(mode);
    if (mode != 0x13) return;
    demo_web_wait_start();
    keyboard = 0;  // keys before the start are not for the demo
}

uint8_t* videoMemory() { return testMode ? headless::videoMemory() : video; }

void waitRetrace() {
    if (testMode) {
        headless::waitRetrace();
        double now = demo_web_now();
        if (now - lastTurnMs >= TestTurnMs) {
            demo_web_yield();
            lastTurnMs = demo_web_now();
        }
        return;
    }
    demo_web_wait_frame();
    show();
    // The frame presented after this retrace goes with the DAC of this moment.
    std::memcpy(shownPalette, palette.values, sizeof shownPalette);
    // Keep the page's queue of sound a lead ahead of what is being heard.
    if (audible && source) {
        double missing = LeadSeconds * rate - demo_web_audio_queued();
        if (missing > 0) mixTo(mixedFrames + static_cast<uint64_t>(missing) / BlockFrames * BlockFrames + BlockFrames);
    }
}

void dacWriteIndex(uint8_t index) {
    if (testMode) headless::dacWriteIndex(index);
    else palette.writeIndex(index);
}

void dacWriteData(uint8_t value) {
    if (testMode) headless::dacWriteData(value);
    else palette.writeData(value);
}

void dacSave(uint8_t* state) {
    if (testMode) headless::dacSave(state);
    else palette.save(state);
}

void dacRestore(const uint8_t* state) {
    if (testMode) headless::dacRestore(state);
    else palette.restore(state);
}

uint8_t keyboardData() {
    if (testMode) return headless::keyboardData();
    // A press counts even when released before a frame reads the port: the
    // page latches it until it is taken here.
    if (demo_web_escape_pressed()) keyboard = 1;
    else if (demo_web_escape_released()) keyboard = 129;
    return keyboard;
}

const char* environmentBlock() {
    if (testMode) return headless::environmentBlock();
    if (environment.empty()) environment = environmentWithSoundDefault({});
    return environment.data();
}

void terminate(int status) {
    if (testMode) headless::terminate(status);
    throw DemoExit{status};
}

void audioOpen(AudioSource src) {
    if (testMode) return headless::audioOpen(src);
    source = src;
    mixedFrames = postedFrames = 0;
    heardClock = host::HeardClock{};
    clockBase = 0;
    heardOrigin = 0;
    openedAtMs = demo_web_now();
    int pageRate = demo_web_audio_rate();
    audible = pageRate > 0;
    if (audible) rate = static_cast<uint32_t>(pageRate);
}

void audioClose() {
    if (testMode) return headless::audioClose();
    if (audible) demo_web_audio_stop();
    source = nullptr;
    audible = false;
}

uint32_t audioRate() {
    if (testMode) return headless::audioRate();
    int pageRate = demo_web_audio_rate();
    return pageRate > 0 ? static_cast<uint32_t>(pageRate) : rate;
}

uint64_t audioClock() {
    if (testMode) return headless::audioClock();
    uint64_t heardFrames;
    if (held) return clockBase + heardClock.last;
    if (audible) {
        double heard = demo_web_audio_heard() - heardOrigin;
        heardFrames = heard > 0 ? static_cast<uint64_t>(heard) : 0;
    } else {
        // Silent: the page's clock (which stops while the page is hidden), with
        // the source run up to it so the song keeps its time.
        double ms = demo_web_now() - openedAtMs;
        heardFrames = ms > 0 ? static_cast<uint64_t>(ms * rate / 1000.0) : 0;
        mixTo(heardFrames);
    }
    return clockBase + heardClock.at(heardFrames, rate);
}

void audioHold() {
    if (testMode) return headless::audioHold();
    held = true;
}

void audioResume(uint64_t clock) {
    if (testMode) return headless::audioResume(clock);
    // What the page still has queued from before the seek is dropped (and
    // counted as played), so the new position is heard at once.
    if (audible) demo_web_audio_flush();
    held = false;
    clockBase = clock;
    heardClock = host::HeardClock{};
    mixedFrames = 0;
    openedAtMs = demo_web_now();
    heardOrigin = static_cast<double>(postedFrames);
}

}  // namespace demo::host
