// Owns what every subsystem may reach of the application shell: the program's instance and main window
// handles, the frame clock, and the one list of shut-down steps that both ways out run. It sits under every
// subsystem, so nothing here calls up into them: each subsystem registers here what an end must undo.
#pragma once

#include <vector>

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

// Where a step comes among the others. Newest first, since what started last may depend on what started
// before it; or before all of them, whenever it was registered, for what must stop before anything else is
// taken away.
enum class RunsAt { NewestFirst, BeforeAll };

struct ShutdownEntry {
    ShutdownStep Step = nullptr;
    RunsOn When = RunsOn::EveryEnd;
    RunsAt Where = RunsAt::NewestFirst;
};

struct ShutdownState {
    // In the order they were registered. An end takes each off before running it, so a step runs once
    // whatever happens inside it.
    std::vector<ShutdownEntry> Steps;
    // The text of the fatal end under way, or null.
    const char* FatalText = nullptr;
};
extern ShutdownState Shutdown;

// The shell's state as a new process has it.
void ResetShellState();

void StartClock();
// Milliseconds since StartClock, correct across the tick counter's wrap.
int ElapsedMs();

// Adds a step to the shut-down. A step is a function, never null, and the list grows as needed: registering
// cannot fail.
void AtExit(void (&step)(), RunsOn when, RunsAt where = RunsAt::NewestFirst);
// The normal end: runs every step registered for every end.
void RunShutdownSteps();
// The fatal end: runs every registered step, tells the user `text` in a box captioned "I say:" (and on
// stderr, so a failure is never silent where no desktop exists), and ends the process with status 1. A
// fatal error raised by one of those steps is said on stderr at once and goes on with the steps not yet
// run; the box still tells the first.
[[noreturn]] void FatalError(const char* text);
