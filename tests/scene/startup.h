// Owns the scene and jukebox tests' start-up: the program's own start-up steps on the headless backend, with
// every per-frame timer and state of the scene and the keyboard put back to where a fresh run has them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <set>
#include <vector>

#include "app/clock.h"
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

extern InstanceObject ProgramInstance;

namespace scene_testing {

inline std::set<BYTE>& KeysDown() {
    static std::set<BYTE> keys;
    return keys;
}

inline void ResetSceneState() {
    FrameTime = 0.0f;
    TransitionPhase = PhaseOpening;
    CurtainWidth = 0;
    CurtainTimerArmed = false;
    CurtainStampMs = 0;
    StarTimerArmed = false;
    StarStampMs = 0.0f;
    RandomState = 1;
    ScrollState = ScrollInit;
    ScrollTextPos = 0;
    std::memset(LineA, 0, sizeof LineA);
    std::memset(LineB, 0, sizeof LineB);
    LineAX = LineBX = 320;
    LineAActive = LineBActive = 0;
    ScrollTimerArmed = 0;
    ScrollStampMs = 0.0f;
    KeyWaitState = KeyReady;
    KeyStampMs = 0;
    std::memset(KeyState, 0, sizeof KeyState);
    FadeVolume = 100;
    FadeStarted = false;
    FadeStartMs = 0.0f;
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
        ProgramHandle = &ProgramInstance;
        CreateMainWindow(&ProgramInstance, 320, 240, 8, "lumetra");
        LoadSceneResources();
        window = MainWindow;
        input = InputObject;
        device = KeyboardDevice;
    }
    MainWindow = window;
    InputObject = input;
    KeyboardDevice = device;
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
    return {320, 240, Pixels(BackBuffer, 320, 240)};
}
inline Image Panel() {
    return {260, 200, Pixels(ListPanel, 260, 200)};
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
