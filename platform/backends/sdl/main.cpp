// Owns the real program's entry: catches the requests to end, reads the command line, installs the SDL
// backend, names the folder of its modules and runs the program, as SDL_main would.
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "data/tracks.h"
#include "launch.h"
#include "platform/instance.h"
#include "platform/module_folder.h"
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
        "Keys: Down/Up choose a track, Space plays it, Left/Right scroller faster/slower, Escape ends.\n"
        "Media keys: next and previous track, play/pause, stop.\n",
        to);
}

// The program reads its modules from mods\ relative to where it runs. Started from anywhere (a menu, another
// folder), it finds them where they are instead: beside the .exe on Windows; on Linux in the data folder of
// an installed copy, while one in a build tree keeps the working directory. The working directory is never
// changed: the program writes nothing itself, but SDL's disk driver, say, writes where it was started.
void FindDataFolder() {
#ifdef _WIN32
    SetModuleFolder(ProgramFolderWithModules());
#else
    SetModuleFolder(InstalledDataDir(OwnExecutable(), LUMETRA_DATA_FROM_BIN));
#endif
}

// What the desktop's media controls show of the disk: its tracks' titles, and on Linux the launcher's name
// and the installed icon (a copy in a build tree has none).
void DescribeToDesktop() {
    SdlSetTracks(std::vector<std::string>(std::begin(TrackTableFiles), std::end(TrackTableFiles)),
                 std::vector<std::string>(std::begin(TrackTableTitles), std::end(TrackTableTitles)));
#ifndef _WIN32
    SdlSetDesktopIdentity(LUMETRA_APP_ID, InstalledFileUrl(OwnExecutable(), LUMETRA_ICON_FROM_BIN));
#endif
}

// What --help and --version print must have been written: `lumetra --version >/dev/full` is a failure.
int Written() {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    const int error = errno;
    std::fprintf(stderr, "lumetra: cannot write to standard output: %s\n",
                 error != 0 ? std::generic_category().message(error).c_str() : "a write did not complete");
    return 1;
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
            return Written();
        case LaunchRequest::Action::Version:
            std::printf("lumetra %s\n", LUMETRA_VERSION);
            return Written();
        case LaunchRequest::Action::Usage:
            std::fprintf(stderr, "lumetra: %s\n", request.error.c_str());
            PrintUsage(stderr);
            return 2;
        case LaunchRequest::Action::Run:
            break;
    }

    if (request.windowed) SdlStartWindowed();
    InstallBackend(&SdlBackend());
    FindDataFolder();  // a setting of the run, which installing a backend starts afresh
    DescribeToDesktop();
    const int code = WinMain(&ProgramInstance, nullptr, const_cast<char*>(""), SW_SHOWDEFAULT);
    SdlBackend().Exit(code);
}
