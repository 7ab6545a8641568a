// Owns the listener's pause and stop of a sound output (see transport.h).
#include "platform/transport.h"

#include <algorithm>
#include <cmath>

namespace {

void Scale(std::int16_t* frame, float gain) {
    for (int c = 0; c < 2; ++c)
        frame[c] = static_cast<std::int16_t>(std::lround(static_cast<float>(frame[c]) * gain));
}

}  // namespace

Transport::Transport(int rampFrames) : rampFrames_(std::max(1, rampFrames)) {}

void Transport::Pause() {
    if (state_ != State::Playing) return;
    state_ = State::Paused;
    fadingOut_ = true;
}

void Transport::Stop() {
    if (state_ == State::Stopped) return;
    // A pause not yet heard is heard as the stop's fade; one already heard needs none.
    fadingOut_ = state_ == State::Playing || fadingOut_;
    state_ = State::Stopped;
    rewind_ = true;
}

void Transport::Play() {
    if (state_ == State::Playing) return;
    state_ = State::Playing;
    if (fadingOut_ && !rewind_) {
        fadingOut_ = false;  // a pause taken back before it was heard: nothing to ramp
        return;
    }
    fadeIn_ = rampFrames_;
}

void Transport::Resume() {
    rewind_ = false;
    Play();
}

bool Transport::Render(AudioSource& source, std::int16_t* out, int frames, int& played) {
    played = 0;
    if (frames <= 0) return false;
    if (fadingOut_) {
        // The ramp down alone is pulled; after it, silence, and the source waits where it stopped.
        fadingOut_ = false;
        played = std::min(frames, rampFrames_);
        const bool wanted = source.Render(out, played);
        for (int i = 0; i < played; ++i)
            Scale(out + 2 * i, static_cast<float>(played - i) / static_cast<float>(played + 1));
        std::fill(out + 2 * played, out + 2 * frames, std::int16_t{0});
        return wanted;
    }
    if (state_ != State::Playing) {
        std::fill(out, out + 2 * frames, std::int16_t{0});
        return false;
    }
    if (rewind_) {
        rewind_ = false;
        source.Rewind();
    }
    played = frames;
    const bool wanted = source.Render(out, frames);
    for (int i = 0; i < frames && fadeIn_ > 0; ++i, --fadeIn_)
        Scale(out + 2 * i,
              static_cast<float>(rampFrames_ - fadeIn_ + 1) / static_cast<float>(rampFrames_ + 1));
    return wanted;
}
