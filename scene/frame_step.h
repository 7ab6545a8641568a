// Owns the frame step: one composed and presented frame per call, and the opening and closing transitions.
#pragma once

#include <cstdint>

inline constexpr std::int32_t PhaseOpening = 0;
inline constexpr std::int32_t PhaseRunning = 1;
inline constexpr std::int32_t PhaseClosing = 3;  // there is no phase 2
inline constexpr std::int32_t PhaseDone = 4;

struct FrameState {
    // The frame's time as every animation and wait sees it: milliseconds since StartClock, single precision.
    float FrameTime = 0.0f;
    std::int32_t TransitionPhase = PhaseOpening;
    // Half-width of the open stripe while opening; height of each black band while closing.
    std::int32_t CurtainWidth = 0;
    // The curtain's tick timer, in whole milliseconds of the frame clock.
    bool CurtainTimerArmed = false;
    std::int32_t CurtainStampMs = 0;
};
extern FrameState Frame;

// Composes one frame and presents it. True, without presenting, in the frame that ends the closing sequence.
bool FrameStep();

// Everything FrameStep does for a frame taken at `elapsedMs`, except reading the clock and presenting.
// True when the closing sequence has just finished.
bool ComposeFrame(std::int32_t elapsedMs);
