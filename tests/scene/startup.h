// Owns the scene and jukebox tests' start-up: the program's own start-up steps on the headless backend, with
// every per-frame timer and state of the scene and the keyboard put back to where a fresh run has them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <set>
#include <vector>

#include "app/shell.h"
#include "app/window.h"
#include "assets/scene_resources.h"
#include "display/display.h"
#include "display/toolkit.h"
#include "jukebox/catalogue.h"
#include "jukebox/keyboard.h"
#include "music/module_player.h"
#include "platform/dinput.h"
#include "platform/headless.h"
#include "platform/instance.h"
#include "scene/frame_step.h"
#include "scene/scroller.h"
#include "scene/starfield.h"

namespace scene_testing {

inline std::set<BYTE>& KeysDown() {
    static std::set<BYTE> keys;
    return keys;
}

inline void ResetSceneState() {
    Frame.FrameTime = 0.0f;
    Frame.TransitionPhase = PhaseOpening;
    Frame.CurtainWidth = 0;
    Frame.CurtainTimerArmed = false;
    Frame.CurtainStampMs = 0;
    Starfield.StarTimerArmed = false;
    Starfield.StarStampMs = 0.0f;
    Starfield.RandomState = 1;
    Scroller.ScrollState = ScrollInit;
    Scroller.ScrollTextPos = 0;
    std::memset(Scroller.LineA, 0, sizeof Scroller.LineA);
    std::memset(Scroller.LineB, 0, sizeof Scroller.LineB);
    Scroller.LineAX = Scroller.LineBX = 320;
    Scroller.LineAActive = Scroller.LineBActive = 0;
    Scroller.ScrollTimerArmed = 0;
    Scroller.ScrollStampMs = 0.0f;
    Keyboard.KeyWaitState = KeyReady;
    Keyboard.KeyStampMs = 0;
    std::memset(Keyboard.KeyState, 0, sizeof Keyboard.KeyState);
    Music.FadeVolume = 100;
    Music.FadeStarted = false;
    Music.FadeStartMs = 0.0f;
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
        CreateMainWindow(&ProgramInstance, 320, 240, 8, "lumetra");
        LoadSceneResources();
        window = Window.MainWindow;
        input = Keyboard.InputObject;
        device = Keyboard.KeyboardDevice;
    }
    Window.MainWindow = window;
    Keyboard.InputObject = input;
    Keyboard.KeyboardDevice = device;
    KeysDown().clear();
    headless::SetKeySource([](BYTE* state) {
        for (BYTE key : KeysDown()) state[key] = 0x80;
    });
    ResetSceneState();
    InitJukebox();
}

inline void Press(std::initializer_list<BYTE> keys) {
    KeysDown() = std::set<BYTE>(keys);
}
inline void ReleaseAll() {
    KeysDown().clear();
}

// The surface's pixels row after row, without the pitch's padding.
inline std::vector<std::uint8_t> Pixels(IDirectDrawSurface7* surface, int width, int height) {
    LONG pitch = 0;
    BYTE* bits = LockSurface(surface, &pitch);
    std::vector<std::uint8_t> out;
    if (!bits) return out;
    for (int y = 0; y < height; ++y) out.insert(out.end(), bits + y * pitch, bits + y * pitch + width);
    UnlockSurface(surface);
    return out;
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
