// Owns the real sound output: an SDL2 audio device pulling 16-bit stereo from the sound library's mix.
#include "sdl_audio.h"

#include <cstdio>

namespace {

// 1024 frames is 23 ms at 44.1 kHz: the mix is only copied out of decoded rings in the callback, so this is
// about riding out a busy machine's scheduling, where a shorter period starts to crackle; a track switch
// heard some 50 ms late is not noticed.
constexpr Uint16 kDeviceFrames = 1024;

}  // namespace

bool SdlAudio::Open(int rate, AudioRenderFn render, void* user) {
    Close();
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "lumetra");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "music");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "lumetra: no sound: %s\n", SDL_GetError());
        return false;
    }
    render_ = render;
    user_ = user;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = &SdlAudio::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // The rate and format stay ours (SDL converts if the device differs); the period may be what it likes.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device_ == 0) {
        std::fprintf(stderr, "lumetra: no sound device: %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // A sample waits for the rest of the callback's block to be mixed, then behind one more block in the
    // device: two periods from mixing to the ear.
    latencyMs_ = static_cast<DWORD>(2 * have.samples * 1000 / (have.freq > 0 ? have.freq : rate));
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlAudio::Lock() {
    if (device_) SDL_LockAudioDevice(device_);
}

void SdlAudio::Unlock() {
    if (device_) SDL_UnlockAudioDevice(device_);
}

void SdlAudio::Close() {
    if (!device_) return;
    SDL_CloseAudioDevice(device_);  // waits for a callback under way to finish
    device_ = 0;
    render_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::Callback(void* self, Uint8* stream, int bytes) {
    auto* audio = static_cast<SdlAudio*>(self);
    audio->render_(reinterpret_cast<std::int16_t*>(stream), bytes / 4, audio->user_);
}
