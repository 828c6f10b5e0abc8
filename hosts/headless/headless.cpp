#include "hosts/headless/headless.h"

#include <cstring>

#include "platform/arena.h"
#include "platform/host_common.h"
#include "platform/platform.h"

namespace demo::headless {

namespace {
Settings settings;
uint64_t retraces = 0;
uint8_t screen[64000];
host::Dac palette;
int displayMode = 0;
host::KeyboardPort keyboard;
std::vector<char> environment;
std::vector<int16_t> audio;

host::AudioSource audioSource = nullptr;
uint64_t audioStartRetrace = 0;
uint64_t audioFramesDone = 0;
bool audioHeld = false;  // a seek's replay runs the source itself

// PIT clocks of virtual time `n` retraces after audio started.
uint64_t clockAt(uint64_t n) { return static_cast<uint64_t>(static_cast<double>(n) * host::PitRate / settings.fps); }

void buildEnvironment() {
    environment.clear();
    if (!settings.noEnvironment) environment = host::environmentWithSoundDefault(settings.environment);
}

// Renders the audio up to the virtual time now, so the sound written always
// matches the frames presented.
void renderAudioToNow() {
    if (!audioSource || audioHeld) return;
    uint64_t clock = clockAt(retraces - audioStartRetrace);
    uint64_t target = clock * settings.audioRate / host::PitRate;
    if (target <= audioFramesDone) return;
    uint32_t frames = static_cast<uint32_t>(target - audioFramesDone);
    if (settings.renderAudio) {
        size_t at = audio.size();
        audio.resize(at + 2 * size_t{frames});
        audioSource(audio.data() + at, frames);
    } else {
        static int16_t scratch[2 * 4096];
        for (uint32_t left = frames; left;) {
            uint32_t n = left < 4096 ? left : 4096;
            audioSource(scratch, n);
            left -= n;
        }
    }
    audioFramesDone = target;
}
}  // namespace

void configure(const Settings& s) {
    settings = s;
    if (settings.fps <= 0) settings.fps = 70.086;
    retraces = 0;
    std::memset(screen, 0, sizeof screen);
    palette = {};
    displayMode = 0;
    keyboard = {};
    audio.clear();
    audioSource = nullptr;
    audioFramesDone = 0;
    audioHeld = false;
    buildEnvironment();
    host::arenaReset(~0u);
}

uint64_t retraceCount() { return retraces; }
const uint8_t* video() { return screen; }
const uint8_t* dac() { return palette.values; }
int mode() { return displayMode; }
const std::vector<int16_t>& audioOut() { return audio; }
uint32_t audioRateUsed() { return settings.audioRate; }
void setKeyboard(uint8_t code) { keyboard.receive(code); }
void setArenaCapacity(uint32_t bytes) { host::arenaReset(bytes); }

// The host interface as this back-end implements it. headless_host.cpp
// forwards platform.h to these on tramotool and the tests; the web page calls
// them in its test mode.

void* allocate(uint32_t bytes) { return host::arenaAllocate(bytes); }
uint8_t* arenaBase() { return host::arenaStart(); }

void setMode(int m) { displayMode = m; }
uint8_t* videoMemory() { return screen; }

void waitRetrace() {
    ++retraces;
    renderAudioToNow();
}

void dacWriteIndex(uint8_t index) { palette.writeIndex(index); }
void dacWriteData(uint8_t value) { palette.writeData(value); }
void dacSave(uint8_t* state) { palette.save(state); }
void dacRestore(const uint8_t* state) { palette.restore(state); }

uint8_t keyboardData() {
    // The press code shows from the chosen presented frame on; frames are
    // presented once per retrace, so the count of retraces so far is the
    // count of frames presented including the one just shown.
    if (settings.escapeAtFrame >= 0 && static_cast<long>(retraces) > settings.escapeAtFrame) return 1;
    return keyboard.read();
}

const char* environmentBlock() { return environment.empty() ? nullptr : environment.data(); }

void terminate(int status) { throw host::DemoExit{status}; }

void audioOpen(host::AudioSource source) {
    audioSource = source;
    audioStartRetrace = retraces;
    audioFramesDone = 0;
}

void audioClose() { audioSource = nullptr; }
uint32_t audioRate() { return settings.audioRate; }
uint64_t audioClock() { return clockAt(retraces - audioStartRetrace); }

void audioHold() { audioHeld = true; }

void audioResume(uint64_t clock) {
    // The virtual clock moves in whole retraces: the count of retraces whose
    // time is `clock` (a replay on this clock resumes on one of them) keeps
    // every later frame's clock exactly the uninterrupted run's.
    uint64_t n = static_cast<uint64_t>(static_cast<double>(clock) * settings.fps / host::PitRate);
    while (n > 0 && clockAt(n) > clock) --n;
    while (clockAt(n) < clock) ++n;
    audioStartRetrace = retraces - n;
    audioFramesDone = clockAt(n) * settings.audioRate / host::PitRate;
    audioHeld = false;
}

}  // namespace demo::headless
