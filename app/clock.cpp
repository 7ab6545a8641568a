// Owns the frame clock and the program's instance handle.
#include "app/clock.h"

HINSTANCE ProgramHandle = nullptr;
DWORD FrameClock = 0;

void StartClock() {
    FrameClock = GetTickCount();
}

int ElapsedMs() {
    // Unsigned subtraction stays right when the tick counter wraps past 2^32 during a run.
    const DWORD elapsed = GetTickCount() - FrameClock;
    return static_cast<int>(elapsed);
}
