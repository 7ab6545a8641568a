// Owns the main window: its class and creation, its procedure, the message pump, and the program's shut-down
// steps.
#pragma once

#include "platform/win32.h"
#include "shell/shell.h"

// Registers the shut-down steps of the window, the display and the music, in that order, before anything
// starts: either end then shuts the music, then the display, and a fatal one the window too. Each step is
// harmless for a part that never started.
void RegisterShutdownSteps();
void CreateMainWindow(HINSTANCE instance, int width, int height, int bits, const char* title);
LRESULT MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool PumpMessages();
