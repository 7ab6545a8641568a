// Owns the requests to end that reach the real program from outside its window: the signals, and a fatal
// message box that they close.
//
// A signal only records itself; the backend answers it where the program is: a window close at the next
// message poll while the program runs, the end of the process when it finds the program asleep (start-up
// reads no messages), the box closed when it finds the program waiting on its fatal message.
#include "quit_signals.h"

#include <SDL.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

#if !defined(_WIN32)
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#endif

namespace {

// Lock-free, so the handler may touch it: the number of the last signal not yet taken, or 0.
std::atomic<int> pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

#if defined(_WIN32)
constexpr int kQuitSignals[] = {SIGINT, SIGTERM};
#else
constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
#endif

std::atomic<bool> endAtOnce{false};
// Set by the first request and never cleared: the end it asked for is under way.
std::atomic<bool> endAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnQuitSignal(int number) {
    if (endAtOnce.load(std::memory_order_relaxed)) std::_Exit(0);  // async-signal-safe, unlike exit()
    if (endAsked.exchange(true, std::memory_order_relaxed)) {
        // Asked twice: the person will not wait for the orderly end. The signal's own action ends the
        // process as soon as this handler returns, and the shell reports it as ended by that signal.
        std::signal(number, SIG_DFL);
        std::raise(number);
        return;
    }
    pendingSignal.store(number, std::memory_order_relaxed);
}

}  // namespace

void CatchQuitSignals() {
    endAtOnce.store(true, std::memory_order_relaxed);
#if defined(_WIN32)
    for (const int number : kQuitSignals) std::signal(number, OnQuitSignal);
#else
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    // Restarted, so a file read in the middle of start-up is not cut short by a request to end.
    action.sa_flags = SA_RESTART;
    for (const int number : kQuitSignals) sigaction(number, &action, nullptr);
#endif
    // SDL would put in handlers of its own where it finds none; these are the program's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

void EndAtOnceOnQuitSignal(bool atOnce) {
    endAtOnce.store(atOnce, std::memory_order_relaxed);
}

bool QuitSignalPending() {
    return pendingSignal.load(std::memory_order_relaxed) != 0;
}

bool TakeQuitSignal() {
    return pendingSignal.exchange(0, std::memory_order_relaxed) != 0;
}

void ShowMessageUntilAnswered(void (*show)(const char*, const char*), const char* caption, const char* text) {
    EndAtOnceOnQuitSignal(false);  // a fatal error's end has its own status
    if (QuitSignalPending()) return;
#if !defined(_WIN32)
    // SDL's box blocks its caller until it is answered, and on X11 it runs in a child process of its own
    // that outlives a caller ended by a signal. So the box gets a process group of its own, waited for
    // here, and a request to end takes the whole group down: no box is left behind on the desktop.
    const pid_t box = fork();
    if (box == 0) {
        setpgid(0, 0);
        for (const int number : kQuitSignals) std::signal(number, SIG_DFL);
        show(caption, text);
        _exit(0);
    }
    if (box > 0) {
        setpgid(box, box);  // whichever of the two runs first, the group exists before it is needed
        for (;;) {
            int status = 0;
            const pid_t done = waitpid(box, &status, WNOHANG);
            if (done == box || (done < 0 && errno != EINTR)) return;
            if (QuitSignalPending()) {
                kill(-box, SIGKILL);
                while (waitpid(box, &status, 0) < 0 && errno == EINTR) {
                }
                return;
            }
            // A look every 10 ms: a request is answered well within a frame, and the wait costs nothing.
            const timespec tick{0, 10'000'000};
            nanosleep(&tick, nullptr);
        }
    }
#endif
    show(caption, text);  // no process to spare: the box holds the program until it is answered
}
