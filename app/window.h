// Owns the main window, its message pump and the one fatal-error exit.
#pragma once

#include "platform/win32.h"

extern HWND MainWindow;
extern MSG MainMessage;

void CreateMainWindow(HINSTANCE instance, int width, int height, int bits, const char* title);
LRESULT MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool PumpMessages();
[[noreturn]] void FatalError(const char* text);
