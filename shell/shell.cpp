// Owns what every subsystem may reach of the application shell: the handles, the frame clock and the
// shut-down steps of both ways out.
#include "shell/shell.h"

#include <cstdio>

#include "platform/win32.h"

ProgramState Program;
WindowState Window;
ShutdownState Shutdown;

void ResetShellState() {
    Program = ProgramState{};
    Window = WindowState{};
    Shutdown = ShutdownState{};
}

namespace {

void RunSteps(bool fatal) {
    for (int i = Shutdown.Count - 1; i >= 0; --i)
        if (fatal || Shutdown.When[i] == RunsOn::EveryEnd) Shutdown.Steps[i]();
}

}  // namespace

void StartClock() {
    Program.FrameClock = GetTickCount();
}

int ElapsedMs() {
    // Unsigned subtraction stays right when the tick counter wraps past 2^32 during a run.
    const DWORD elapsed = GetTickCount() - Program.FrameClock;
    return static_cast<int>(elapsed);
}

bool AtExit(ShutdownStep step, RunsOn when) {
    if (!step || Shutdown.Count >= MaxShutdownSteps) return false;
    Shutdown.Steps[Shutdown.Count] = step;
    Shutdown.When[Shutdown.Count] = when;
    ++Shutdown.Count;
    return true;
}

void RunShutdownSteps() {
    RunSteps(false);
}

void FatalError(const char* text) {
    RunSteps(true);
    std::fprintf(stderr, "lumetra: %s\n", text);
    (void)std::fflush(stderr);  // nowhere better to say it
    MessageBoxA(nullptr, text, "I say:", MB_OK);
    ExitProcess(1);
}
