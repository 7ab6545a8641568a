// Owns the real backends' frame pacing: 60 presents a second on every display, by the display's own vsync
// where it runs at 60 Hz and really waits, otherwise by a deadline slept for, or (in a browser, which only
// offers the display's own frames) waited for frame by frame. Plain time in, time out, so the rules can be
// checked without a display.
#pragma once

#ifndef LUMETRA_PLATFORM_SEAM
#error "backend-only header: the program reaches its platform through win32.h, ddraw.h, dinput.h and bass.h"
#endif

#include <chrono>
#include <cstdint>

class FramePacer {
  public:
    using Clock = std::chrono::steady_clock;

    // `vsync60`: presents wait for a 60 Hz display's retrace.
    FramePacer(bool vsync60, Clock::time_point now);

    // Before a present at `now`: the time to sleep until, `now` itself when the display paces us.
    Clock::time_point BeforePresent(Clock::time_point now);
    // Whether the display's vsync is still trusted; false once it was seen not to wait.
    bool UsesVsync() const { return vsync_; }

    // A vsync that lets this many presents in a row through in under half a frame does not wait.
    static constexpr int kFastPresentsBeforeDistrust = 30;

    // Where a present can only be shown on one of the display's frames, whatever their rate (a browser's
    // animation frames: 60, 120, 144 Hz or unthrottled): whether the display frame starting at `frameStart`
    // shows the present due at `deadline`. A frame up to a quarter period early still does, so a 60 Hz
    // display whose frames jitter around the deadlines shows every present on time, while a faster one
    // never shows two presents within one period.
    static bool ShowsOnDisplayFrame(Clock::time_point deadline, Clock::time_point frameStart);

  private:
    void RestartDeadlines(Clock::time_point now);

    bool vsync_;
    int fastPresents_ = 0;
    Clock::time_point lastPresent_;
    Clock::time_point origin_;  // deadline k is origin_ + k/60 s, exactly, so no fraction is lost
    std::int64_t frame_ = 0;
};
