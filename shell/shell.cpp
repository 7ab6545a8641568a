// Owns what every subsystem may reach of the application shell: the handles, the frame clock and the fatal
// exit.
#include "shell/shell.h"

#include <cstdio>

ProgramState Program;
WindowState Window;

void StartClock() {
    Program.FrameClock = GetTickCount();
}

int ElapsedMs() {
    // Unsigned subtraction stays right when the tick counter wraps past 2^32 during a run.
    const DWORD elapsed = GetTickCount() - Program.FrameClock;
    return static_cast<int>(elapsed);
}

bool AtFatalError(ShutdownStep step) {
    if (!step || Window.FatalShutdownCount >= MaxFatalShutdowns) return false;
    Window.FatalShutdowns[Window.FatalShutdownCount++] = step;
    return true;
}

void FatalError(const char* text) {
    // Newest first: what started last depends on what started before it.
    for (int i = Window.FatalShutdownCount - 1; i >= 0; --i) Window.FatalShutdowns[i]();
    std::fprintf(stderr, "lumetra: %s\n", text);
    (void)std::fflush(stderr);  // nowhere better to say it
    MessageBoxA(nullptr, text, "I say:", MB_OK);
    ExitProcess(1);
}
