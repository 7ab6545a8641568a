// Owns the real program's entry: catches the requests to end, installs the SDL backend and runs the program,
// as SDL_main would.
#include "platform/instance.h"
#include "platform/win32.h"
#include "quit_signals.h"
#include "sdl_backend.h"
#ifdef _WIN32
#include "windows_launch.h"
#endif

int main() {
    // First of all: a request to end that comes while the program starts must find it listening, not kill
    // it mid-way by the signal's default action.
    CatchQuitSignals();
#ifdef _WIN32
    EnterProgramFolder();
#endif
    InstallBackend(&SdlBackend());
    const int code = WinMain(&ProgramInstance, nullptr, const_cast<char*>(""), SW_SHOWDEFAULT);
    SdlBackend().Exit(code);
}
