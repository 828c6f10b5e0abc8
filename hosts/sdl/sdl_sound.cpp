/*
 * Wraps one SDL output device in a small handle whose id tells whether it is open. Opening takes a
 * reference on SDL's audio subsystem and closing gives it back, so the two stay paired. On a
 * handle with id 0 the other calls do nothing.
 */
#include "hosts/sdl/sdl_sound.h"

#include <SDL.h>

#include "platform/host_common.h"

namespace demo::sdl {

namespace {
void callback(void* fill, Uint8* stream, int bytes) {
    // A stereo frame is two 16-bit samples, 4 bytes, so a 4096-byte buffer asks for 1024 frames.
    reinterpret_cast<SoundFill>(fill)(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(bytes) / 4);
}
}  // namespace

bool openSound(SoundDevice& device, uint32_t rate, uint32_t bufferFrames, SoundFill fill, std::string& failure) {
    // Reopening through the same handle first releases the old device and its subsystem reference.
    closeSound(device);
    SDL_AudioSpec want{}, have{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(bufferFrames);
    want.callback = callback;
    // The fill travels as the user data, so the callback needs no shared variable.
    want.userdata = reinterpret_cast<void*>(fill);
    host::QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        failure = SDL_GetError();
        return false;
    }
    device.id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // exactly this format, or fail
    if (!device.id) {
        failure = SDL_GetError();  // before leaving SDL's sound, which clears it
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    device.bufferFrames = have.samples;
    return true;
}

void pauseSound(const SoundDevice& device, bool paused) {
    if (device.id) SDL_PauseAudioDevice(device.id, paused ? 1 : 0);
}

bool soundStopped(const SoundDevice& device) {
    return device.id && SDL_GetAudioDeviceStatus(device.id) == SDL_AUDIO_STOPPED;
}

void lockSound(const SoundDevice& device, bool locked) {
    if (!device.id) return;
    if (locked) SDL_LockAudioDevice(device.id);
    else SDL_UnlockAudioDevice(device.id);
}

void closeSound(SoundDevice& device) {
    if (!device.id) return;
    SDL_CloseAudioDevice(device.id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // With the id back at 0, a second close cannot quit the subsystem twice.
    device = SoundDevice{};
}

}  // namespace demo::sdl
