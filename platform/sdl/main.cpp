// Owns the real program's entry: installs the SDL backend and runs the program, as SDL_main would.
#include "platform/instance.h"
#include "platform/win32.h"
#include "sdl_backend.h"
#ifdef _WIN32
#include "windows_launch.h"
#endif

int main() {
#ifdef _WIN32
    EnterProgramFolder();
#endif
    InstallBackend(&SdlBackend());
    const int code = WinMain(&ProgramInstance, nullptr, const_cast<char*>(""), SW_SHOWDEFAULT);
    SdlBackend().Exit(code);
}
