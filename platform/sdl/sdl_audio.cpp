// Owns the real sound output: an SDL2 audio device pulling 16-bit stereo from the sound library's mixer.
#include "sdl_audio.h"

bool SdlAudio::Open(int rate, AudioRenderFn render, void* user) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    render_ = render;
    user_ = user;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SdlAudio::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // The device buffer plus the callback's own block is what stands between a render and the ear.
    latencyMs_ = static_cast<DWORD>(2 * have.samples * 1000 / have.freq);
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
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::Callback(void* self, Uint8* stream, int bytes) {
    auto* audio = static_cast<SdlAudio*>(self);
    audio->render_(reinterpret_cast<std::int16_t*>(stream), bytes / 4, audio->user_);
}
