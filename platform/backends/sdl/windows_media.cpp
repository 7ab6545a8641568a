// Owns the media app commands of the Windows program's window (see windows_media.h).
//
// The system's <windows.h> is included here, where none of the platform's own headers is.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include "windows_media.h"

#include <SDL_syswm.h>
#include <windows.h>

#include <optional>
#include <utility>

namespace {

// The window procedure SDL gave the window, and where the commands go: one window, for the process's life.
WNDPROC sdlProcedure = nullptr;
std::function<void(MediaCommand)> commands;

std::optional<MediaCommand> ForAppCommand(short command) {
    switch (command) {
        case APPCOMMAND_MEDIA_NEXTTRACK:
            return MediaCommand::Next;
        case APPCOMMAND_MEDIA_PREVIOUSTRACK:
            return MediaCommand::Previous;
        case APPCOMMAND_MEDIA_PLAY_PAUSE:
            return MediaCommand::PlayPause;
        case APPCOMMAND_MEDIA_PLAY:
            return MediaCommand::Play;
        case APPCOMMAND_MEDIA_PAUSE:
            return MediaCommand::Pause;
        case APPCOMMAND_MEDIA_STOP:
            return MediaCommand::Stop;
        default:
            return std::nullopt;
    }
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APPCOMMAND) {
        if (const auto command = ForAppCommand(GET_APPCOMMAND_LPARAM(lParam))) {
            if (commands) commands(*command);
            return TRUE;  // handled: not passed on to the window's parents or the shell
        }
    }
    return CallWindowProcW(sdlProcedure, window, message, wParam, lParam);
}

}  // namespace

void WatchAppCommands(SDL_Window* window, std::function<void(MediaCommand)> command) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdlProcedure || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WINDOWS) return;
    commands = std::move(command);
    sdlProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(info.info.win.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure)));
}
