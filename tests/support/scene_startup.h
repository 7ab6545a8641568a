// Owns the scene and jukebox tests' (and the scene benchmark's) start-up: the program's own start-up steps on
// the headless backend, with every per-frame timer and state of the scene and the keyboard put back to where
// a fresh run has them.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <set>
#include <vector>

#include "app/window.h"
#include "display/display.h"
#include "display/toolkit.h"
#include "music/module_player.h"
#include "platform/dinput.h"
#include "platform/headless.h"
#include "platform/instance.h"
#include "scene/assets/scene_resources.h"
#include "scene/frame_step.h"
#include "scene/jukebox/catalogue.h"
#include "scene/jukebox/keyboard.h"
#include "scene/scroller.h"
#include "scene/starfield.h"
#include "shell/shell.h"
#include "support/pixels.h"

namespace scene_testing {

using testing_support::Pixels;

inline std::set<BYTE>& KeysDown() {
    static std::set<BYTE> keys;
    return keys;
}

inline void ResetSceneState() {
    Frame = FrameState{};
    Starfield = StarfieldState{};
    Scroller = ScrollerState{};
    Music = MusicState{};
    Keyboard = KeyboardState{};
}

// Window, display, keyboard, pictures, fonts and the jukebox, in the program's order; no sound device. The
// platform is stood up once per test program, as the program does it once per run (nothing is ever
// released, so a second start-up would only strand the first one's objects); every test then begins from
// the state a fresh run has before its first frame.
inline void StartScene() {
    static HWND window = nullptr;
    static IDirectInputA* input = nullptr;
    static IDirectInputDeviceA* device = nullptr;
    static bool started = false;
    if (!started) {
        started = true;
        headless::Install();
        Program.ProgramHandle = &ProgramInstance;
        CreateMainWindow(&ProgramInstance, ScreenWidth, ScreenHeight, ScreenBits, "lumetra");
        LoadSceneResources();
        window = Window.MainWindow;
        input = Keyboard.InputObject;
        device = Keyboard.KeyboardDevice;
    }
    ResetSceneState();
    // The window and the keyboard device live as long as the test program, as they do in a run.
    Window.MainWindow = window;
    Keyboard.InputObject = input;
    Keyboard.KeyboardDevice = device;
    KeysDown().clear();
    headless::SetKeySource([](BYTE* state) {
        for (BYTE key : KeysDown()) state[key] = 0x80;
    });
    InitJukebox();
}

inline void Press(std::initializer_list<BYTE> keys) {
    KeysDown() = std::set<BYTE>(keys);
}
inline void ReleaseAll() {
    KeysDown().clear();
}

struct Image {
    int width;
    int height;
    std::vector<std::uint8_t> pixels;
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

inline Image Screen() {
    return {320, 240, Pixels(Display.BackBuffer, 320, 240)};
}
inline Image Panel() {
    return {260, 200, Pixels(Resources.ListPanel, 260, 200)};
}

// Whether every pixel of the rectangle (right and bottom exclusive) satisfies `test`.
template <typename Test>
bool All(const Image& image, int left, int top, int right, int bottom, Test test) {
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (!test(image.at(x, y))) return false;
    return true;
}

inline bool IsBlack(std::uint8_t p) {
    return p == 0;
}

}  // namespace scene_testing
