// Owns pausing and stopping a sound output on the listener's word (the desktop's media keys and controls):
// while paused the mix is not pulled, so its music resumes where it stopped; a stop also starts the music
// over from its beginning when it plays again. Every pause, stop and resume is ramped, so none clicks. A
// plain class between an output and its source, called under the output's lock.
#pragma once

#ifndef LUMETRA_PLATFORM_SEAM
#error "backend-only header: the program reaches its platform through win32.h, ddraw.h, dinput.h and bass.h"
#endif

#include <cstdint>

#include "platform/backend.h"

class Transport {
  public:
    enum class State { Playing, Paused, Stopped };

    // Ramps last `rampFrames` frames.
    explicit Transport(int rampFrames);

    // Playing: the music fades out and its place is kept.
    void Pause();
    // Playing or paused: the music fades out and starts over from its beginning when played again.
    void Stop();
    // Paused: it goes on where it stopped; stopped: from its beginning. Fades in.
    void Play();
    // The program has started a module itself (a switch): heard at once, from where the module is.
    void Resume();
    State Now() const { return state_; }

    // `frames` stereo frames out: the source's, or silence without pulling it. What the source's Render
    // returned (false when it was not pulled), and in `played` how many of its frames were pulled.
    bool Render(AudioSource& source, std::int16_t* out, int frames, int& played);

  private:
    int rampFrames_;
    State state_ = State::Playing;
    bool fadingOut_ = false;  // a pause or stop not yet heard: the next block ramps down to it
    bool rewind_ = false;     // the source starts over before it is next pulled
    int fadeIn_ = 0;          // frames of the resume's ramp still to come
};
