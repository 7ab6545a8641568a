// Owns the tests' and benchmarks' way to begin a fresh run on the headless backend: every subsystem's state
// as a new process has it, and the display stood up without running the program.
#pragma once

#include "app/window.h"
#include "display/display.h"
#include "display/toolkit.h"
#include "music/module_player.h"
#include "platform/headless.h"
#include "scene/assets/scene_resources.h"
#include "scene/frame_step.h"
#include "scene/jukebox/catalogue.h"
#include "scene/jukebox/keyboard.h"
#include "scene/scene_state.h"
#include "scene/scroller.h"
#include "scene/starfield.h"
#include "shell/shell.h"
#include "support/pixels.h"
#include "support/window.h"
#include "text/font.h"

namespace testing_support {

// A new run: the headless platform installed anew (which ends the last run with everything it made or set)
// and every library's state as at the start of a process, each put back by the library itself.
inline void FreshRun() {
    headless::Install();
    ResetShellState();
    ResetDisplayState();
    ResetMusicState();
    ResetTextState();
    ResetSceneState();
}

// A fresh run with the program's window and a 320x240 display, as start-up leaves them.
inline void StartHeadlessDisplay() {
    FreshRun();
    Window.MainWindow = OpenProgramWindow(MainWndProc);
    InitDisplay(320, 240, 8);
}

// The same, with the program's own pictures, fonts and palette loaded into it.
inline void LoadScene() {
    StartHeadlessDisplay();
    LoadSceneResources();
}

}  // namespace testing_support
