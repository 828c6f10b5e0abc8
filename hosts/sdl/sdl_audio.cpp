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
// The device is held to the steady clock: a device that falls behind it (its
// thread starved on a busy machine, a server that under-ran and waits to
// refill) would otherwise slow the song and the picture with it, and one
// that takes sound faster than time passes (drivers that count callbacks)
// would hurry them. Once the device has settled, the lead of what was handed
// over over the steady time is kept as the reference; more than Slack
// behind it, the song skips ahead (the frames missed are mixed and dropped),
// more than Slack ahead, the device is handed silence until time catches up.
//
// Without a device (opening fails, --mute, or the device went away): the
// clock is the steady clock, and the source is pulled on the caller's thread
// up to that time whenever the clock is read, so the song runs (silently) in
// time. A device that goes away mid-run is closed and the clock goes on from
// where it stood, on the steady clock.
//
// Paused: the device stops and the clock stands still; the time paused is
// taken out of the steady clock.
//
// Held (a seek replays the song itself): the device plays silence and the
// source is left alone; audioResume starts every count again from zero at
// the clock it is given, so what was queued before the seek is not counted
// as heard.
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
constexpr uint32_t SettleCallbacks = 16;  // callbacks before the device's lead is taken as the reference
// How far the device may drift from the steady clock, in frames: half a
// second, well above a device's own jitter and what a loaded machine's
// scheduler adds now and then, far below what a starved device loses.
constexpr int64_t Slack = Rate / 2;
constexpr int64_t MaxSkip = 5 * Rate;  // frames skipped in one callback at most

sdl::SoundDevice device;
bool muted = false;  // --mute: no device at all
std::atomic<AudioSource> source{nullptr};
AudioSource heldSource = nullptr;  // the source, also while held
bool held = false;
uint64_t clockBase = 0;  // PIT clocks heard when the counts last started from zero
Clock::time_point openedAt;
std::atomic<int64_t> pausedNanos{0};  // steady time spent paused since open (or the device's loss)
uint64_t pulledFrames = 0;            // no device: frames pulled from the source so far

// Written by the audio thread only: a sequence counter (odd while writing)
// over the pair (frames delivered, nanoseconds since open at that callback).
std::atomic<uint32_t> sequence{0};
std::atomic<uint64_t> deliveredFrames{0};
std::atomic<int64_t> deliveredAt{0};
uint32_t callbacks = 0;  // audio thread: callbacks since open
int64_t referenceLead = 0;
HeardClock heardClock;  // audioClock's conversion and its last value (caller's thread)
bool paused = false;
Clock::time_point pausedAt;
std::atomic<int> volume{100};  // percent

int64_t nowNanos() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - openedAt).count(); }
// Frames of steady time played since open: the time paused left out.
int64_t steadyFrames(int64_t at) { return (at - pausedNanos.load(std::memory_order_relaxed)) * Rate / 1000000000; }

// Runs the source for `frames` frames into scratch: sound that is not heard.
void pullSilently(AudioSource src, uint64_t frames) {
    static int16_t scratch[2 * 1024];
    while (src && frames) {
        uint32_t n = frames < 1024 ? static_cast<uint32_t>(frames) : 1024;
        src(scratch, n);
        frames -= n;
    }
}

void fill(int16_t* out, uint32_t frames) {
    AudioSource src = source.load(std::memory_order_acquire);
    uint64_t total = deliveredFrames.load(std::memory_order_relaxed);
    int64_t at = nowNanos();
    int64_t lead = static_cast<int64_t>(total) - steadyFrames(at);
    if (++callbacks == SettleCallbacks) referenceLead = lead;
    bool ahead = callbacks > SettleCallbacks && lead > referenceLead + Slack;
    if (callbacks > SettleCallbacks && lead < referenceLead - Slack) {  // behind: skip to where time is
        int64_t skip = referenceLead - lead < MaxSkip ? referenceLead - lead : MaxSkip;
        pullSilently(src, static_cast<uint64_t>(skip));
        total += static_cast<uint64_t>(skip);
    }
    if (src && !ahead) src(out, frames);
    else std::memset(out, 0, size_t{frames} * 4);
    int level = volume.load(std::memory_order_relaxed);
    if (level != 100) {
        for (uint32_t i = 0; i < 2 * frames; ++i) out[i] = static_cast<int16_t>(out[i] * level / 100);
    }
    if (!ahead) total += frames;  // silence handed over while ahead is not the song's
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

// Frames heard now from the device's reports.
uint64_t heardFromDevice() {
    uint64_t frames;
    int64_t at;
    readDelivery(frames, at);
    int64_t buffer = device.bufferFrames;
    int64_t heard = static_cast<int64_t>(frames) - 2 * buffer;
    if (frames) {
        int64_t since = (nowNanos() - at) * Rate / 1000000000;
        heard += since < buffer ? since : buffer;
    }
    return heard > 0 ? static_cast<uint64_t>(heard) : 0;
}

// No device: runs the source up to the steady clock, into scratch.
void pullToNow(uint64_t frames) {
    AudioSource src = source.load(std::memory_order_relaxed);
    if (src && pulledFrames < frames) pullSilently(src, frames - pulledFrames);
    pulledFrames = frames > pulledFrames ? frames : pulledFrames;
}

void reportSilence(const char* why) {
    std::fprintf(stderr, "tramolundevisca: no sound (%s); playing silently\n", why && *why ? why : "no reason given");
}

// The device stopped of its own accord (unplugged, its server gone): closed,
// and the song goes on silently on the steady clock from the moment heard.
void deviceLost() {
    uint64_t heard = heardFromDevice();
    sdl::closeSound(device);
    pulledFrames = deliveredFrames.load();  // what the source has already mixed
    pausedNanos.store(nowNanos() - static_cast<int64_t>(heard * 1000000000 / Rate));
    std::fprintf(stderr, "tramolundevisca: the sound device went away; playing on silently\n");
}

// The clock started again from `base` frames, now: nothing delivered, heard or paused yet.
void restartClock(uint64_t base) {
    openedAt = Clock::now();
    pausedNanos.store(0);
    deliveredFrames.store(0);
    deliveredAt.store(0);
    sequence.store(0);
    callbacks = 0;
    referenceLead = 0;
    pulledFrames = 0;
    heardClock = HeardClock{};
    clockBase = base;
}
}  // namespace

void audioOpen(AudioSource src) {
    audioClose();
    restartClock(0);
    heldSource = src;
    source.store(held ? nullptr : src, std::memory_order_release);
    if (muted) return;  // muted: no device, the steady clock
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
    heldSource = nullptr;
}

void audioHold() {
    if (held) return;
    sdl::lockSound(device, true);  // no fill runs the source past this
    source.store(nullptr, std::memory_order_release);
    held = true;
    sdl::lockSound(device, false);
}

void audioResume(uint64_t clock) {
    sdl::lockSound(device, true);
    restartClock(clock);
    if (paused) pausedAt = openedAt;
    held = false;
    source.store(heldSource, std::memory_order_release);
    sdl::lockSound(device, false);
}

uint32_t audioRate() { return Rate; }

uint64_t audioClock() {
    if (paused || held) return clockBase + heardClock.last;
    if (sdl::soundStopped(device)) deviceLost();
    uint64_t heardFrames;
    if (!device.id) {
        int64_t frames = steadyFrames(nowNanos());
        heardFrames = frames > 0 ? static_cast<uint64_t>(frames) : 0;
        pullToNow(heardFrames);
    } else {
        heardFrames = heardFromDevice();
    }
    return clockBase + heardClock.at(heardFrames, Rate);
}

}  // namespace demo::host

namespace demo::sdl {

void audioSetPaused(bool on) {
    using namespace demo::host;
    if (on == paused) return;
    if (on) {
        audioClock();  // the clock stands at the moment of the pause
        pausedAt = Clock::now();
    } else {
        pausedNanos.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - pausedAt).count());
    }
    paused = on;
    sdl::pauseSound(device, on);
}

void audioSetVolume(int percent) { host::volume.store(percent < 0 ? 0 : percent > 100 ? 100 : percent); }

void audioSetMuted(bool on) { host::muted = on; }

}  // namespace demo::sdl
