// Owns the frame step: one composed and presented frame per call, and the opening and closing transitions.
#pragma once

extern float FrameTime;
extern int TransitionPhase;
extern int CurtainWidth;

bool FrameStep();
