// Owns the media commands Windows sends a window rather than as keys: WM_APPCOMMAND, which remote controls,
// headsets and other programs send (SDL reads the keyboard's media keys itself, but not these).
#pragma once

#include <SDL.h>

#include <functional>

#include "media_state.h"

// From now on every media app command the window gets goes to `command`, on the thread that pumps the
// window's messages; the rest go on to SDL as before.
void WatchAppCommands(SDL_Window* window, std::function<void(MediaCommand)> command);
