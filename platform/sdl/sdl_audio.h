// Owns the real sound output: an SDL2 audio device pulling 16-bit stereo from the sound library's mix.
#pragma once

#include <SDL.h>

#include "platform/backend.h"

class SdlAudio final : public AudioOutput {
  public:
    bool Open(int rate, AudioRenderFn render, void* user) override;
    DWORD LatencyMs() const override { return latencyMs_; }
    void Lock() override;
    void Unlock() override;
    void Close() override;

  private:
    static void Callback(void* self, Uint8* stream, int bytes);
    SDL_AudioDeviceID device_ = 0;
    AudioRenderFn render_ = nullptr;
    void* user_ = nullptr;
    DWORD latencyMs_ = 0;
};
