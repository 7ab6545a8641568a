// Owns the main window: its class and creation, its procedure, the message pump, and what a fatal error
// must undo.
#pragma once

#include "platform/win32.h"
#include "shell/shell.h"

// Registers the shut-down steps of the window, the display and the music, in that order, so that a fatal
// error at any point of start-up shuts the music, then the display, then the window. Each step is harmless
// for a part that never started.
void RegisterFatalShutdowns();
void CreateMainWindow(HINSTANCE instance, int width, int height, int bits, const char* title);
LRESULT MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool PumpMessages();
