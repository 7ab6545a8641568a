// Owns the real program's entry: catches the requests to end, reads the command line, moves the program to
// the folder of its modules, installs the SDL backend and runs the program, as SDL_main would.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "launch.h"
#include "platform/instance.h"
#include "platform/win32.h"
#include "quit_signals.h"
#include "sdl_backend.h"
#ifdef _WIN32
#include "windows_launch.h"
#endif

namespace {

void PrintUsage(std::FILE* to) {
    (void)std::fputs(
        "usage: lumetra [--windowed] [--help] [--version]\n"
        "A music disk: ten tracker modules to pick from one 320x240 screen of stars, bars and scroller.\n"
        "  --windowed  start in a window rather than full screen (Alt+Enter toggles)\n"
        "  --help      show this and end\n"
        "  --version   show the version and end\n"
        "Keys: Down/Up choose a track, Space plays it, Left/Right scroller faster/slower, Escape ends.\n",
        to);
}

// The program reads its modules from mods/ under the working directory. Started from anywhere (a menu,
// another folder), it works from the folder that holds them instead: beside the .exe on Windows; on Linux
// the data folder of an installed copy, while one in a build tree keeps the working directory.
void EnterDataFolder() {
#ifdef _WIN32
    EnterProgramFolder();
#else
    const std::filesystem::path data = InstalledDataDir(OwnExecutable(), LUMETRA_DATA_FROM_BIN);
    if (data.empty()) return;
    std::error_code ec;
    std::filesystem::current_path(data, ec);
    if (ec) std::fprintf(stderr, "lumetra: cannot enter %s: %s\n", data.c_str(), ec.message().c_str());
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // First of all: a request to end that comes while the program starts must find it listening, not kill
    // it mid-way by the signal's default action.
    CatchQuitSignals();

    const LaunchRequest request = ParseCommandLine(argc, argv);
    switch (request.action) {
        case LaunchRequest::Action::Help:
            PrintUsage(stdout);
            return 0;
        case LaunchRequest::Action::Version:
            std::printf("lumetra %s\n", LUMETRA_VERSION);
            return 0;
        case LaunchRequest::Action::Usage:
            std::fprintf(stderr, "lumetra: %s\n", request.error.c_str());
            PrintUsage(stderr);
            return 2;
        case LaunchRequest::Action::Run:
            break;
    }

    EnterDataFolder();
    if (request.windowed) SdlStartWindowed();
    InstallBackend(&SdlBackend());
    const int code = WinMain(&ProgramInstance, nullptr, const_cast<char*>(""), SW_SHOWDEFAULT);
    SdlBackend().Exit(code);
}
