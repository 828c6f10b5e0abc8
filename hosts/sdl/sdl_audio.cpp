// The sound device. The audio thread pulls frames from the player; the clock
// the demo reads is the sound being heard now.
//
// With a device: each callback publishes one pair (frames handed over so
// far, steady time of the callback). Heard now is what was handed over
// before this callback less the one buffer still queued ahead of it, plus
// the steady time since the callback (so the clock moves smoothly between
// callbacks), never more than one buffer past that. The pair is read
// without locks through a sequence counter, and the clock is held so it
// never goes backwards.
//
// Without a device (opening fails): the clock is the steady clock, and the
// source is pulled on the caller's thread up to that time whenever the clock
// is read, so the song runs (silently) in time.
//
// Paused: the device stops and the clock stands still; without a device the
// time paused is taken out of the steady clock.
//
// Held (a seek replays the song itself): the device plays silence and the
// source is left alone; audioResume starts the count of frames handed over
// again from zero at the clock it is given, so what was queued before the
// seek is not counted as heard.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "hosts/sdl/sdl_host.h"
#include "platform/host_common.h"
#include "platform/platform.h"

namespace demo::host {

namespace {
using Clock = std::chrono::steady_clock;
constexpr uint64_t PitRate = 1193182;
constexpr uint32_t Rate = 48000;

SDL_AudioDeviceID device = 0;
std::atomic<AudioSource> source{nullptr};
AudioSource heldSource = nullptr;  // the source while held
bool held = false;
uint64_t clockBase = 0;  // PIT clocks heard when the count of frames last started from zero
uint32_t bufferFrames = 0;
Clock::time_point openedAt;
uint64_t pulledFrames = 0;  // no device: frames pulled from the source so far

// Written by the audio thread only: a sequence counter (odd while writing)
// over the pair (frames delivered, nanoseconds since open at that callback).
std::atomic<uint32_t> sequence{0};
std::atomic<uint64_t> deliveredFrames{0};
std::atomic<int64_t> deliveredAt{0};
uint64_t lastClock = 0;  // the largest value audioClock has returned (caller's thread)
bool paused = false;
Clock::time_point pausedAt;
std::atomic<int> volume{100};  // percent

int64_t nowNanos() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - openedAt).count(); }

void callback(void*, Uint8* stream, int bytes) {
    uint32_t frames = static_cast<uint32_t>(bytes) / 4;
    AudioSource src = source.load(std::memory_order_acquire);
    if (src) src(reinterpret_cast<int16_t*>(stream), frames);
    else SDL_memset(stream, 0, static_cast<size_t>(bytes));
    int level = volume.load(std::memory_order_relaxed);
    if (level != 100) {
        auto* out = reinterpret_cast<int16_t*>(stream);
        for (uint32_t i = 0; i < 2 * frames; ++i) out[i] = static_cast<int16_t>(out[i] * level / 100);
    }
    uint64_t total = deliveredFrames.load(std::memory_order_relaxed) + frames;
    int64_t at = nowNanos();
    uint32_t s = sequence.load(std::memory_order_relaxed);
    sequence.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    deliveredFrames.store(total, std::memory_order_relaxed);
    deliveredAt.store(at, std::memory_order_relaxed);
    sequence.store(s + 2, std::memory_order_release);
}

// The pair as one consistent reading.
void readDelivery(uint64_t& frames, int64_t& at) {
    for (;;) {
        uint32_t s = sequence.load(std::memory_order_acquire);
        if (s & 1) continue;
        frames = deliveredFrames.load(std::memory_order_relaxed);
        at = deliveredAt.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence.load(std::memory_order_relaxed) == s) return;
    }
}

// No device: runs the source up to the steady clock, into scratch.
void pullToNow(uint64_t frames) {
    AudioSource src = source.load(std::memory_order_relaxed);
    static int16_t scratch[2 * 1024];
    while (src && pulledFrames < frames) {
        uint64_t left = frames - pulledFrames;
        uint32_t n = left < 1024 ? static_cast<uint32_t>(left) : 1024;
        src(scratch, n);
        pulledFrames += n;
    }
    if (!src) pulledFrames = frames;
}

void reportSilence(const char* why) {
    std::fprintf(stderr, "tramolundevisca: no sound (%s); playing silently\n", why && *why ? why : "no reason given");
}
}  // namespace

void audioOpen(AudioSource src) {
    audioClose();
    openedAt = Clock::now();
    deliveredFrames.store(0);
    deliveredAt.store(0);
    sequence.store(0);
    lastClock = 0;
    clockBase = 0;
    pulledFrames = 0;
    heldSource = src;
    source.store(held ? nullptr : src, std::memory_order_release);
    SDL_AudioSpec want{}, have{};
    want.freq = Rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = callback;
    std::string failure;
    {
        QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) failure = SDL_GetError();
        else device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // exactly this format, or fail
        if (failure.empty() && !device) failure = SDL_GetError();
    }
    if (!device) {  // no sound device: silent, same timing
        reportSilence(failure.c_str());
        return;
    }
    bufferFrames = have.samples;
    openedAt = Clock::now();
    SDL_PauseAudioDevice(device, paused ? 1 : 0);
}

void audioClose() {
    if (device) SDL_CloseAudioDevice(device);  // waits for a running callback
    device = 0;
    source.store(nullptr, std::memory_order_release);
    heldSource = nullptr;
}

void audioHold() {
    if (held) return;
    if (device) SDL_LockAudioDevice(device);  // no callback runs the source past this
    source.store(nullptr, std::memory_order_release);
    held = true;
    if (device) SDL_UnlockAudioDevice(device);
}

void audioResume(uint64_t clock) {
    if (device) SDL_LockAudioDevice(device);
    openedAt = Clock::now();
    if (paused) pausedAt = openedAt;
    deliveredFrames.store(0);
    deliveredAt.store(0);
    sequence.store(0);
    pulledFrames = 0;
    clockBase = clock;
    lastClock = clock;
    held = false;
    source.store(heldSource, std::memory_order_release);
    if (device) SDL_UnlockAudioDevice(device);
}

uint32_t audioRate() { return Rate; }

uint64_t audioClock() {
    if (paused || held) return lastClock;
    uint64_t heardFrames;
    if (!device) {
        heardFrames = static_cast<uint64_t>(nowNanos()) * Rate / 1000000000u;
        pullToNow(heardFrames);
    } else {
        uint64_t frames;
        int64_t at;
        readDelivery(frames, at);
        int64_t base = static_cast<int64_t>(frames) - 2 * static_cast<int64_t>(bufferFrames);
        int64_t heard = base;
        if (frames) {
            int64_t since = (nowNanos() - at) * Rate / 1000000000;
            heard += since < static_cast<int64_t>(bufferFrames) ? since : bufferFrames;
        }
        heardFrames = heard > 0 ? static_cast<uint64_t>(heard) : 0;
    }
    uint64_t clock = clockBase + heardFrames / Rate * PitRate + heardFrames % Rate * PitRate / Rate;
    if (clock < lastClock) clock = lastClock;
    lastClock = clock;
    return clock;
}

}  // namespace demo::host

namespace demo::sdl {

void audioSetPaused(bool on) {
    using namespace demo::host;
    if (on == paused) return;
    if (on) {
        audioClock();  // the clock stands at the moment of the pause
        pausedAt = Clock::now();
    } else if (!device) {
        openedAt += Clock::now() - pausedAt;
    }
    paused = on;
    if (device) SDL_PauseAudioDevice(device, on ? 1 : 0);
}

void audioSetVolume(int percent) { host::volume.store(percent < 0 ? 0 : percent > 100 ? 100 : percent); }

}  // namespace demo::sdl
