// Owns the tests' and benchmarks' way to stand the display up on the headless backend without running the
// program.
#pragma once

#include "app/window.h"
#include "display/display.h"
#include "display/toolkit.h"
#include "platform/headless.h"
#include "scene/assets/scene_resources.h"
#include "support/pixels.h"

namespace testing_support {

// Lets go of the display a previous test made, reference by reference, so nothing it made is leaked.
inline void StopHeadlessDisplay() {
    if (Display.BackBuffer) Display.BackBuffer->Release();  // the extra reference the display took
    if (Display.PrimarySurface) Display.PrimarySurface->Release();
    if (Display.DisplayPalette) Display.DisplayPalette->Release();
    if (Display.ScreenClipper) Display.ScreenClipper->Release();
    if (Display.DirectDrawObject) Display.DirectDrawObject->Release();
    Display = DisplayState{};
}

// A fresh headless platform with the program's window and a 320x240 display, as start-up leaves them.
inline void StartHeadlessDisplay() {
    StopHeadlessDisplay();
    headless::Install();
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = MainWndProc;
    windowClass.lpszClassName = "FullScreen";
    RegisterClassA(&windowClass);
    Window.MainWindow = CreateWindowExA(0, "FullScreen", "lumetra", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    InitDisplay(320, 240, 8);
}

// The same, made once for the whole test process: for suites that share one screen and its resources.
inline void StartDisplay() {
    static bool started = false;
    if (started) return;
    started = true;
    StartHeadlessDisplay();
}

// The display made once, with the program's own pictures, fonts and palette loaded into it.
inline void LoadSceneOnce() {
    StartDisplay();
    static bool loaded = false;
    if (!loaded) LoadSceneResources();
    loaded = true;
}

}  // namespace testing_support
