// Owns the browser's sound output on the program's side: the mix is made on the browser's audio thread, by
// the sound program in the page's AudioWorklet (sound_main.cpp, site/lumetra-audio.js), and this output
// forwards every change the sound library makes to its own mix there, as a message, to be done at the next
// block. Nothing is rendered here, so the program's loop and the page's thread never stand in the sound's
// way.
#pragma once

#include "platform/backend.h"

class WebAudio final : public AudioOutput {
  public:
    // The library's own mix stays here, never pulled: it still decides each call's answer (a handle is this
    // mix's; whether a module loads, the sound program's decoder says: web_decoder.cpp), which the sound
    // program then repeats.
    bool Open(int rate, AudioSource& source) override;
    DWORD LatencyMs() const override { return latencyMs_; }
    // One thread: nothing pulls the mix here.
    void Lock() override {}
    void Unlock() override {}
    // Sleeps, as the sound program plays on by itself, until what it renders next has reached the ear.
    void PlayOut(DWORD milliseconds) override;
    void Close() override;
    void Forward(const MixChange& change) override;
    // A module the page is still fetching (the modules after the first arrive while the program runs).
    bool Awaits(const char* path) override;

  private:
    bool open_ = false;
    DWORD latencyMs_ = 0;
};
