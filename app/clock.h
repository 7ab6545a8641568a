// Owns the frame clock: milliseconds since the clock started, correct across the tick counter's wrap.
#pragma once

#include "platform/win32.h"

extern HINSTANCE ProgramHandle;
extern DWORD FrameClock;

void StartClock();
int ElapsedMs();
