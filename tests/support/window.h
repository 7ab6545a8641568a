// Owns the tests' way to give the platform the program's window (class "FullScreen", title "lumetra") with a
// window procedure of their choice, without the rest of start-up.
#pragma once

#include "platform/win32.h"

namespace testing_support {

// The window, or nullptr when the class or the window cannot be had.
inline HWND OpenProgramWindow(WNDPROC procedure) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.lpszClassName = "FullScreen";
    if (!RegisterClassA(&windowClass)) return nullptr;
    return CreateWindowExA(0, "FullScreen", "lumetra", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace testing_support
