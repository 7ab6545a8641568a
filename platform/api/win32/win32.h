// Owns the Win32 calls the program makes: the window class and window, the message queue, clock, message box
// and exit, with the platform's own names. Backed by platform/api/win32/win32.cpp and whichever backend is
// installed.
#pragma once

#include <cstdint>

#include "platform/win32_types.h"

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_KEYDOWN = 0x0100;

inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr DWORD WS_POPUP = 0x80000000u;
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);
inline constexpr int SW_SHOWDEFAULT = 10;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr UINT MB_OK = 0x00000000;

// Resource ids travel in a name pointer, as the platform does it.
inline LPCSTR MAKEINTRESOURCEA(int id) {
    return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id));
}
inline const LPCSTR IDC_ARROW = MAKEINTRESOURCEA(32512);

DWORD GetTickCount();
void Sleep(DWORD milliseconds);

ATOM RegisterClassA(const WNDCLASSA* windowClass);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
int ShowCursor(BOOL show);
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL ValidateRect(HWND window, const RECT* rect);
BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
LRESULT DispatchMessageA(const MSG* message);
BOOL DestroyWindow(HWND window);
void PostQuitMessage(int exitCode);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
[[noreturn]] void ExitProcess(UINT exitCode);
HWND GetDesktopWindow();

// The program's entry, called by the backend's main().
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
