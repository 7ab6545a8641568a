// Owns what every subsystem may reach of the application shell: the program's instance and main window
// handles, the frame clock, and the one fatal exit with the shut-down steps it runs. It sits under every
// subsystem, so nothing here calls up into them: whatever a fatal error must undo is registered with it.
#pragma once

#include "platform/win32.h"

struct ProgramState {
    HINSTANCE ProgramHandle = nullptr;
    DWORD FrameClock = 0;  // GetTickCount() when the clock started
};
extern ProgramState Program;

inline constexpr int MaxFatalShutdowns = 4;
using ShutdownStep = void (*)();

struct WindowState {
    HWND MainWindow = nullptr;
    MSG MainMessage{};
    // What a fatal error undoes, in the order it was registered; run last to first.
    ShutdownStep FatalShutdowns[MaxFatalShutdowns] = {};
    int FatalShutdownCount = 0;
};
extern WindowState Window;

void StartClock();
// Milliseconds since StartClock, correct across the tick counter's wrap.
int ElapsedMs();

// Adds a step for FatalError to run before its message; false when the list is full.
bool AtFatalError(ShutdownStep step);
// Runs the registered steps, newest first, tells the user `text` in a box captioned "I say:" (and on
// stderr, so a failure is never silent where no desktop exists), and ends the process with status 1.
[[noreturn]] void FatalError(const char* text);
