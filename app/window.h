// Owns the main window: its class and creation, its procedure and the message pump.
#pragma once

#include "platform/win32.h"
#include "shell/shell.h"

// Registers the class, opens the window and sets up the display in it. The window's destruction is
// registered first, for a fatal end only (its box must be seen on the desktop; a normal end takes the window
// with the process). Every failure, the display's included, ends the program through FatalError.
void CreateMainWindow(HINSTANCE instance, int width, int height, int bits, const char* title);
LRESULT MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool PumpMessages();
