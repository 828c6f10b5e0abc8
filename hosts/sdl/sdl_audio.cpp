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
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "hosts/sdl/sdl_host.h"
#include "hosts/sdl/sdl_sound.h"
#include "platform/host_common.h"
#include "platform/platform.h"

namespace demo::host {

namespace {
using Clock = std::chrono::steady_clock;
constexpr uint32_t Rate = 48000;

sdl::SoundDevice device;
std::atomic<AudioSource> source{nullptr};
Clock::time_point openedAt;
uint64_t pulledFrames = 0;  // no device: frames pulled from the source so far

// Written by the audio thread only: a sequence counter (odd while writing)
// over the pair (frames delivered, nanoseconds since open at that callback).
std::atomic<uint32_t> sequence{0};
std::atomic<uint64_t> deliveredFrames{0};
std::atomic<int64_t> deliveredAt{0};
HeardClock heardClock;  // audioClock's conversion and its last value (caller's thread)
bool paused = false;
Clock::time_point pausedAt;
std::atomic<int> volume{100};  // percent

int64_t nowNanos() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - openedAt).count(); }

void fill(int16_t* out, uint32_t frames) {
    AudioSource src = source.load(std::memory_order_acquire);
    if (src) src(out, frames);
    else std::memset(out, 0, size_t{frames} * 4);
    int level = volume.load(std::memory_order_relaxed);
    if (level != 100) {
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
    heardClock = HeardClock{};
    pulledFrames = 0;
    source.store(src, std::memory_order_release);
    std::string failure;
    if (!sdl::openSound(device, Rate, 1024, fill, failure)) {  // no sound device: silent, same timing
        reportSilence(failure.c_str());
        return;
    }
    openedAt = Clock::now();
    sdl::pauseSound(device, paused);
}

void audioClose() {
    sdl::closeSound(device);  // waits for a running fill
    source.store(nullptr, std::memory_order_release);
}

uint32_t audioRate() { return Rate; }

uint64_t audioClock() {
    if (paused) return heardClock.last;
    uint64_t heardFrames;
    if (!device.id) {
        heardFrames = static_cast<uint64_t>(nowNanos()) * Rate / 1000000000u;
        pullToNow(heardFrames);
    } else {
        uint64_t frames;
        int64_t at;
        readDelivery(frames, at);
        int64_t base = static_cast<int64_t>(frames) - 2 * static_cast<int64_t>(device.bufferFrames);
        int64_t heard = base;
        if (frames) {
            int64_t since = (nowNanos() - at) * Rate / 1000000000;
            heard += since < static_cast<int64_t>(device.bufferFrames) ? since : device.bufferFrames;
        }
        heardFrames = heard > 0 ? static_cast<uint64_t>(heard) : 0;
    }
    return heardClock.at(heardFrames, Rate);
}

}  // namespace demo::host

namespace demo::sdl {

void audioSetPaused(bool on) {
    using namespace demo::host;
    if (on == paused) return;
    if (on) {
        audioClock();  // the clock stands at the moment of the pause
        pausedAt = Clock::now();
    } else if (!device.id) {
        openedAt += Clock::now() - pausedAt;
    }
    paused = on;
    sdl::pauseSound(device, on);
}

void audioSetVolume(int percent) { host::volume.store(percent < 0 ? 0 : percent > 100 ? 100 : percent); }

}  // namespace demo::sdl
