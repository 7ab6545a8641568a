// Owns the keyboard: the DirectInput device, the per-frame key snapshot and what each key does.
#include "jukebox/keyboard.h"

#include <cstring>

#include "app/clock.h"
#include "app/window.h"
#include "jukebox/catalogue.h"
#include "music/module_player.h"
#include "scene/frame_step.h"
#include "scene/scroller.h"

BYTE KeyState[256];
IDirectInputA* InputObject = nullptr;
IDirectInputDeviceA* KeyboardDevice = nullptr;
std::int32_t KeyWaitState = KeyReady;
std::int32_t KeyStampMs = 0;

namespace {

constexpr float kKeyWaitMs = 200.0f;
constexpr int kLastTrack = TrackCount - 1;
constexpr int kMinScrollSpeed = 1;
constexpr int kMaxScrollSpeed = 10;
constexpr std::int32_t kClosingPhase = 3;

bool Down(BYTE key) {
    return (KeyState[key] & 0x80) != 0;
}

// A track switch: the flags and PlayingIndex follow the selection before the load, whatever its outcome.
void PlaySelected() {
    KeyWaitState = KeySwitching;
    TrackList[JukeboxState.PlayingIndex].Playing = 0;
    TrackList[JukeboxState.SelectedIndex].Playing = 1;
    JukeboxState.PlayingIndex = static_cast<std::uint8_t>(JukeboxState.SelectedIndex);
    SwitchTrack(ModulePathTable[JukeboxState.SelectedIndex]);
}

// Acts on the first key down in priority order; false when none of the six is down.
bool ActOnKeys() {
    if (Down(DIK_DOWN)) {
        if (JukeboxState.SelectedIndex < kLastTrack) ++JukeboxState.SelectedIndex;
    } else if (Down(DIK_UP)) {
        if (JukeboxState.SelectedIndex > 0) --JukeboxState.SelectedIndex;
    } else if (Down(DIK_LEFT)) {
        if (ScrollSpeed < kMaxScrollSpeed) ++ScrollSpeed;
    } else if (Down(DIK_RIGHT)) {
        if (ScrollSpeed > kMinScrollSpeed) --ScrollSpeed;
    } else if (Down(DIK_ESCAPE)) {
        TransitionPhase = kClosingPhase;
    } else if (Down(DIK_SPACE)) {
        PlaySelected();
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool InitKeyboard() {
    if (DirectInputCreateA(ProgramHandle, DIRECTINPUT_VERSION, &InputObject, nullptr) < 0) {
        InputObject = nullptr;
        return false;
    }
    if (InputObject->CreateDevice(GUID_SysKeyboard, &KeyboardDevice, nullptr) != DI_OK) return false;
    // Shared and read in the background: other programs keep getting the same keys.
    if (KeyboardDevice->SetCooperativeLevel(MainWindow, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND) != DI_OK)
        return false;
    if (KeyboardDevice->SetDataFormat(&c_dfDIKeyboard) != DI_OK) return false;
    return KeyboardDevice->Acquire() == DI_OK;
}

void PollKeyboard() {
    if (!KeyboardDevice) {
        std::memset(KeyState, 0, sizeof KeyState);
        return;
    }
    // A failed read is left as it is: the keys are judged from whatever the snapshot holds.
    KeyboardDevice->GetDeviceState(sizeof KeyState, KeyState);
}

void HandleKeys(float frameTime) {
    PollKeyboard();
    if (KeyWaitState == KeyReady) {
        if (!ActOnKeys()) return;
        KeyStampMs = static_cast<std::int32_t>(frameTime);
        KeyWaitState = KeyWaiting;
    }
    // Compared in float: exactly 200 ms is not yet enough, and the call that ends the wait acts on nothing.
    if (frameTime - static_cast<float>(KeyStampMs) > kKeyWaitMs) KeyWaitState = KeyReady;
}
