// Owns the keyboard: the DirectInput device, the per-frame key snapshot and what each key does.
#pragma once

#include <cstdint>

#include "platform/win32_types.h"

// The DirectInput objects are kept here but used only by the keyboard's own code, which alone sees the
// DirectInput calls.
class IDirectInputA;
class IDirectInputDeviceA;

inline constexpr std::int32_t KeyReady = 0;      // keys are looked at
inline constexpr std::int32_t KeySwitching = 1;  // a track switch is under way within this call
inline constexpr std::int32_t KeyWaiting = 2;    // keys ignored until the wait has run out

// The devices, made once at start-up and kept until the process ends.
struct InputState {
    IDirectInputA* InputObject = nullptr;
    IDirectInputDeviceA* KeyboardDevice = nullptr;
};
extern InputState Input;

// What the keys are doing, from frame to frame.
struct KeyboardState {
    // One byte per DIK_* code, bit 7 set for a key that is down; read once per frame.
    BYTE KeyState[256] = {};
    std::int32_t KeyWaitState = KeyReady;
    // FrameTime of the frame of the last action, whole milliseconds.
    std::int32_t KeyStampMs = 0;
};
extern KeyboardState Keyboard;

// Creates, configures and acquires the system keyboard; false at the first step that fails.
[[nodiscard]] bool InitKeyboard();
// Reads the whole keyboard into KeyState, or clears it when there is no device.
void PollKeyboard();
// Reads the keyboard and acts on at most one key, then keeps keys away for a little over 200 ms.
void HandleKeys(float frameTime);
