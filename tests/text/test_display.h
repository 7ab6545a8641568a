// Owns the text tests' screen: a headless window and display, set up once per test process.
#pragma once

#include "app/window.h"
#include "display/display.h"
#include "platform/headless.h"

inline void StartDisplay() {
    static bool started = false;
    if (started) return;
    started = true;
    headless::Install();
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "FullScreen";
    RegisterClassA(&windowClass);
    MainWindow = CreateWindowExA(0, "FullScreen", "lumetra", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr,
                                 nullptr, nullptr);
    InitDisplay(320, 240, 8);
}
