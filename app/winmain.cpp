// Owns the program's entry: the order of start-up, the main loop and the order of shut-down.
#include "app/window.h"
#include "display/display.h"
#include "display/toolkit.h"
#include "music/module_player.h"
#include "scene/assets/scene_resources.h"
#include "scene/frame_step.h"
#include "scene/jukebox/catalogue.h"
#include "shell/shell.h"

namespace {
constexpr DWORD kBlackPauseMs = 2000;
}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    Program.ProgramHandle = instance;
    RegisterShutdownSteps();
    CreateMainWindow(instance, ScreenWidth, ScreenHeight, ScreenBits, "lumetra");
    LoadSceneResources();
    InitJukebox();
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
