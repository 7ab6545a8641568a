// Owns what every subsystem may reach of the application shell: the handles, the frame clock and the
// shut-down steps of both ways out.
#include "shell/shell.h"

#include <cstddef>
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

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The newest step this end runs among those registered to come at `where`.
std::size_t Newest(bool fatal, RunsAt where) {
    for (std::size_t i = Shutdown.Steps.size(); i-- > 0;) {
        const ShutdownEntry& entry = Shutdown.Steps[i];
        if (entry.Where == where && (fatal || entry.When == RunsOn::EveryEnd)) return i;
    }
    return kNone;
}

void RunSteps(bool fatal) {
    for (;;) {
        std::size_t next = Newest(fatal, RunsAt::BeforeAll);
        if (next == kNone) next = Newest(fatal, RunsAt::NewestFirst);
        if (next == kNone) return;
        const ShutdownStep step = Shutdown.Steps[next].Step;
        Shutdown.Steps.erase(Shutdown.Steps.begin() + static_cast<std::ptrdiff_t>(next));
        step();
    }
}

void Say(const char* text) {
    std::fprintf(stderr, "lumetra: %s\n", text);
    (void)std::fflush(stderr);  // nowhere better to say it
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

void AtExit(void (&step)(), RunsOn when, RunsAt where) {
    Shutdown.Steps.push_back({&step, when, where});
}

void RunShutdownSteps() {
    RunSteps(false);
}

void FatalError(const char* text) {
    if (Shutdown.FatalText) {
        // Raised by a step of the fatal end under way: that step is already off the list, so the end goes on
        // with the others rather than starting again, and still tells the user its own cause.
        Say(text);
    } else {
        Shutdown.FatalText = text;
    }
    RunSteps(true);
    Say(Shutdown.FatalText);
    MessageBoxA(nullptr, Shutdown.FatalText, "I say:", MB_OK);
    ExitProcess(1);
}
