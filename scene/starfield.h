// Owns the starfield: 200 stars drifting left at three speeds, and the program's only random source.
#pragma once

#include <cstdint>

#include "platform/ddraw.h"

struct Star {
    std::int32_t X;
    std::int32_t Y;
    std::int32_t Shade;  // 1..3; drawn in palette index 3 * Shade + 15
    float Speed;         // 1.0, 2.0 or 3.0 columns per step
};

inline constexpr int StarCount = 200;

struct StarfieldState {
    Star Stars[StarCount] = {};
    bool StarTimerArmed = false;
    float StarStampMs = 0.0f;
    // Starts at 1 on every run, so the sky is the same every time.
    std::uint32_t RandomState = 1;
};
extern StarfieldState Starfield;
// 0..32767.
int NextRandom();

// Places every star, the same way on every run.
void InitStars();
// Moves every star one step once more than 20 ms have passed since the timer was armed.
void UpdateStars(float frameTime);
// One pixel per star, in index order.
void DrawStars(IDirectDrawSurface7* destination);
