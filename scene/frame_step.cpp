// Owns the frame step: one composed and presented frame per call, and the opening and closing transitions.
#include "scene/frame_step.h"

#include "app/clock.h"
#include "display/display.h"
#include "display/toolkit.h"

float FrameTime = 0.0f;
int TransitionPhase = 0;
int CurtainWidth = 0;

bool FrameStep() {
    FrameTime = static_cast<float>(ElapsedMs());
    FillRect(0, 0, 320, 240, 0, BackBuffer);
    FlipScreen();
    return false;
}
