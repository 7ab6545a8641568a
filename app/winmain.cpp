// Owns the program's entry: the order of start-up, the main loop and the order of shut-down.
#include "app/window.h"
#include "display/display.h"
#include "display/toolkit.h"
#include "music/module_player.h"
#include "scene/assets/scene_resources.h"
#include "scene/frame_step.h"
#include "scene/jukebox/catalogue.h"
#include "scene/jukebox/keyboard.h"
#include "scene/scroller.h"
#include "scene/sine_bars.h"
#include "scene/starfield.h"
#include "shell/shell.h"

namespace {
constexpr DWORD kBlackPauseMs = 2000;
}  // namespace

// Start-up, step by step; each subsystem registers its own shut-down step as it starts. No window message is
// read until the main loop.
int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    Program.ProgramHandle = instance;
    // The sound library comes with the program, not with InitMusic: every end frees it, an end before the
    // music starts too, and before anything else is taken away, so nothing is heard over a vanishing screen.
    AtExit(ShutdownMusic, RunsOn::EveryEnd, RunsAt::BeforeAll);
    CreateMainWindow(instance, ScreenWidth, ScreenHeight, ScreenBits, "lumetra");  // and the display in it
    if (!InitKeyboard()) FatalError("can not init keyboard");
    LoadSceneResources();
    CutBarStrips();
    ShowCursor(FALSE);  // a second time: the window hid it first
    InitJukebox();
    InitScroller();
    InitStars();
    FillRect(0, 0, ScreenWidth, ScreenHeight, 0, Display.BackBuffer);
    FlipScreen();
    Sleep(kBlackPauseMs);
    StartClock();
    InitMusic();

    for (;;) {
        if (FrameStep()) break;
        if (!PumpMessages()) break;
    }

    RunShutdownSteps();  // the music, then the display
    PostQuitMessage(0);
    return 0;  // a normal end is a success
}
