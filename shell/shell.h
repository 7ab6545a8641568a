// Owns what every subsystem may reach of the application shell: the program's instance and main window
// handles, the frame clock, and the one list of shut-down steps that both ways out run. It sits under every
// subsystem, so nothing here calls up into them: whatever an exit must undo is registered with it.
#pragma once

#include "platform/win32_types.h"

struct ProgramState {
    HINSTANCE ProgramHandle = nullptr;
    DWORD FrameClock = 0;  // GetTickCount() when the clock started
};
extern ProgramState Program;

struct WindowState {
    HWND MainWindow = nullptr;
    MSG MainMessage{};
};
extern WindowState Window;

using ShutdownStep = void (*)();

// Which ends run a step: every one, or only the fatal one (the window, which must be gone before the fatal
// box can be seen, simply goes with the process on a normal end).
enum class RunsOn { EveryEnd, FatalErrorOnly };

inline constexpr int MaxShutdownSteps = 4;

struct ShutdownState {
    // In the order they were registered; run last to first, since what started last depends on what
    // started before it.
    ShutdownStep Steps[MaxShutdownSteps] = {};
    RunsOn When[MaxShutdownSteps] = {};
    int Count = 0;
};
extern ShutdownState Shutdown;

// The shell's state as a new process has it.
void ResetShellState();

void StartClock();
// Milliseconds since StartClock, correct across the tick counter's wrap.
int ElapsedMs();

// Adds a step to the shut-down; false when the list is full.
bool AtExit(ShutdownStep step, RunsOn when);
// The normal end: runs every step registered for every end, newest first.
void RunShutdownSteps();
// The fatal end: runs every registered step, newest first, tells the user `text` in a box captioned "I say:"
// (and on stderr, so a failure is never silent where no desktop exists), and ends the process with status 1.
[[noreturn]] void FatalError(const char* text);
