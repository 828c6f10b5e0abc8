// The sound device. The audio thread pulls frames from the player; the clock
// that the demo reads is the sound being heard now: frames handed to the
// device, less what is still queued in it, advanced between callbacks by a
// steady clock and never moved backwards. Without a device it runs on the
// steady clock alone, so the demo keeps its timing in silence.
#include <SDL.h>

#include <atomic>
#include <chrono>

#include "platform/platform.h"

namespace demo::host {

namespace {
using Clock = std::chrono::steady_clock;
constexpr uint64_t PitRate = 1193182;
constexpr uint32_t Rate = 48000;

SDL_AudioDeviceID device = 0;
AudioSource source = nullptr;
uint32_t bufferFrames = 0;
Clock::time_point openedAt;

// Written by the audio thread, read by the demo: a sequence lock over the
// pair (frames delivered, steady time of that callback).
std::atomic<uint32_t> sequence{0};
std::atomic<uint64_t> deliveredFrames{0};
std::atomic<int64_t> deliveredAt{0};
std::atomic<uint64_t> lastClock{0};  // the largest value audioClock has returned

int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - openedAt).count();
}

void callback(void*, Uint8* stream, int bytes) {
    uint32_t frames = static_cast<uint32_t>(bytes) / 4;
    if (source) source(reinterpret_cast<int16_t*>(stream), frames);
    else SDL_memset(stream, 0, static_cast<size_t>(bytes));
    uint32_t s = sequence.load(std::memory_order_relaxed);
    sequence.store(s + 1, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_release);
    deliveredFrames.store(deliveredFrames.load(std::memory_order_relaxed) + frames, std::memory_order_relaxed);
    deliveredAt.store(nowNanos(), std::memory_order_relaxed);
    sequence.store(s + 2, std::memory_order_release);
}
}  // namespace

void audioOpen(AudioSource src) {
    source = src;
    openedAt = Clock::now();
    deliveredFrames = 0;
    deliveredAt = 0;
    lastClock = 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    SDL_AudioSpec want{}, have{};
    want.freq = Rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = callback;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) return;  // no sound device: silent, same timing
    bufferFrames = have.samples;
    openedAt = Clock::now();
    SDL_PauseAudioDevice(device, 0);
}

void audioClose() {
    if (device) SDL_CloseAudioDevice(device);
    device = 0;
    source = nullptr;
}

uint32_t audioRate() { return Rate; }

uint64_t audioClock() {
    uint64_t clock;
    if (!device) {
        clock = static_cast<uint64_t>(nowNanos()) * PitRate / 1000000000u;
    } else {
        uint64_t frames;
        int64_t at;
        uint32_t s;
        do {
            s = sequence.load(std::memory_order_acquire);
            frames = deliveredFrames.load(std::memory_order_relaxed);
            at = deliveredAt.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
        } while ((s & 1) || s != sequence.load(std::memory_order_acquire));
        // Heard now: what was delivered, less the buffer still queued at the
        // last callback, plus the time played since; never past the delivery.
        int64_t heard = static_cast<int64_t>(frames) - static_cast<int64_t>(bufferFrames);
        if (frames) heard += (nowNanos() - at) * Rate / 1000000000;
        if (heard > static_cast<int64_t>(frames)) heard = static_cast<int64_t>(frames);
        if (heard < 0) heard = 0;
        clock = static_cast<uint64_t>(heard) * PitRate / Rate;
    }
    uint64_t last = lastClock.load(std::memory_order_relaxed);
    if (clock < last) clock = last;
    lastClock.store(clock, std::memory_order_relaxed);
    return clock;
}

}  // namespace demo::host
