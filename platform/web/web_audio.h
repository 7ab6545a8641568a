// Owns the browser's sound output: the page's AudioWorklet asks for blocks over its port, and the page has
// them rendered from the mix by lumetra_audio_render, whether or not the program's loop is running.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/backend.h"

class WebAudio final : public AudioOutput {
  public:
    bool Open(int rate, AudioSource& source) override;
    DWORD LatencyMs() const override { return latencyMs_; }
    // One thread: the page asks for blocks only between the program's own steps (while it waits for a
    // frame or sleeps), so a pull never sees half of a change.
    void Lock() override {}
    void Unlock() override {}
    // Sleeps, so the page keeps asking for blocks, until what is rendered next has reached the ear.
    void PlayOut(DWORD milliseconds) override;
    void Close() override;

    // `frames` stereo frames from the mix, interleaved 16-bit; null once the output is closed.
    const std::int16_t* Render(int frames);

  private:
    AudioSource* source_ = nullptr;
    DWORD latencyMs_ = 0;
    std::vector<std::int16_t> block_;
};

WebAudio& CurrentWebAudio();

// Runs the decoder over the module the page named, if any, once; for a sleep long enough to hide it.
void WarmUpDecoder();
