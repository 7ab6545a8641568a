// Owns the scene and jukebox tests' (and the scene benchmark's) start-up: a fresh run on the headless backend
// through the program's own start-up steps, and what the tests read back of the screen.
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
#include "scene/sine_bars.h"
#include "scene/starfield.h"
#include "shell/shell.h"
#include "support/headless_display.h"
#include "support/pixels.h"

namespace scene_testing {

using testing_support::Pixels;

inline std::set<BYTE>& KeysDown() {
    static std::set<BYTE> keys;
    return keys;
}

// A fresh run with the program's own start-up steps up to its first frame, in WinMain's order: window and
// display, keyboard, pictures, fonts and palette, bar strips, jukebox, scroller and stars; no sound device.
inline void StartScene() {
    testing_support::FreshRun();
    Program.ProgramHandle = &ProgramInstance;
    CreateMainWindow(&ProgramInstance, ScreenWidth, ScreenHeight, ScreenBits, "lumetra");
    if (!InitKeyboard()) FatalError("can not init keyboard");
    KeysDown().clear();
    headless::SetKeySource([](BYTE* state) {
        for (BYTE key : KeysDown()) state[key] = 0x80;
    });
    LoadSceneResources();
    CutBarStrips();
    InitJukebox();
    InitScroller();
    InitStars();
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
