// Owns the browser program's entry: installs the web backend and runs the program, as SDL_main would. The
// page calls main once the person has given the gesture that browsers require before sound.
#include "platform/instance.h"
#include "platform/win32.h"
#include "web_backend.h"

int main() {
    InstallBackend(&WebBackend());
    const int code = WinMain(&ProgramInstance, nullptr, const_cast<char*>(""), SW_SHOWDEFAULT);
    WebBackend().Exit(code);
}
