// Owns the program's entry: the order of start-up, the main loop and the order of shut-down.
#include "app/clock.h"
#include "app/window.h"
#include "assets/scene_resources.h"
#include "display/display.h"
#include "display/toolkit.h"
#include "jukebox/catalogue.h"
#include "music/module_player.h"
#include "scene/frame_step.h"

namespace {
constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 240;
constexpr int kScreenBits = 8;
constexpr DWORD kBlackPauseMs = 2000;
}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    ProgramHandle = instance;
    CreateMainWindow(instance, kScreenWidth, kScreenHeight, kScreenBits, "lumetra");
    LoadSceneResources();
    InitJukebox();
    FillRect(0, 0, kScreenWidth, kScreenHeight, 0, BackBuffer);
    FlipScreen();
    Sleep(kBlackPauseMs);
    StartClock();
    InitMusic();

    for (;;) {
        if (FrameStep()) break;
        if (!PumpMessages()) break;
    }

    ShutdownMusic();
    ShutdownDisplay();
    PostQuitMessage(0);
    return 0;  // a normal end is a success
}
