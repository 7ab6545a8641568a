// Owns the keyboard: the DirectInput device, the per-frame key snapshot and what each key does.
#include "scene/jukebox/keyboard.h"

#include <cstring>

#include "music/module_player.h"
#include "platform/dinput.h"
#include "scene/frame_step.h"
#include "scene/jukebox/catalogue.h"
#include "scene/scroller.h"
#include "shell/shell.h"

InputState Input;
KeyboardState Keyboard;

namespace {

constexpr float kKeyWaitMs = 200.0f;
constexpr int kLastTrack = TrackCount - 1;
constexpr int kMinScrollSpeed = SlowestScrollSpeed;
constexpr int kMaxScrollSpeed = FastestScrollSpeed;

bool Down(BYTE key) {
    return (Keyboard.KeyState[key] & 0x80) != 0;
}

// A track switch: the flags and PlayingIndex follow the selection before the load, whatever its outcome.
void PlaySelected() {
    Keyboard.KeyWaitState = KeySwitching;
    Catalogue.TrackList[Catalogue.JukeboxState.PlayingIndex].Playing = 0;
    Catalogue.TrackList[Catalogue.JukeboxState.SelectedIndex].Playing = 1;
    Catalogue.JukeboxState.PlayingIndex = static_cast<std::uint8_t>(Catalogue.JukeboxState.SelectedIndex);
    SwitchTrack(ModulePathTable[Catalogue.JukeboxState.SelectedIndex]);
}

// Acts on the first key down in priority order; false when none of the six is down.
bool ActOnKeys() {
    if (Down(DIK_DOWN)) {
        if (Catalogue.JukeboxState.SelectedIndex < kLastTrack) ++Catalogue.JukeboxState.SelectedIndex;
    } else if (Down(DIK_UP)) {
        if (Catalogue.JukeboxState.SelectedIndex > 0) --Catalogue.JukeboxState.SelectedIndex;
    } else if (Down(DIK_LEFT)) {
        if (Scroller.ScrollSpeed < kMaxScrollSpeed) ++Scroller.ScrollSpeed;
    } else if (Down(DIK_RIGHT)) {
        if (Scroller.ScrollSpeed > kMinScrollSpeed) --Scroller.ScrollSpeed;
    } else if (Down(DIK_ESCAPE)) {
        Frame.TransitionPhase = PhaseClosing;
    } else if (Down(DIK_SPACE)) {
        PlaySelected();
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool InitKeyboard() {
    if (DirectInputCreateA(Program.ProgramHandle, DIRECTINPUT_VERSION, &Input.InputObject, nullptr) < 0) {
        Input.InputObject = nullptr;
        return false;
    }
    if (Input.InputObject->CreateDevice(GUID_SysKeyboard, &Input.KeyboardDevice, nullptr) != DI_OK)
        return false;
    // Shared and read in the background: other programs keep getting the same keys.
    if (Input.KeyboardDevice->SetCooperativeLevel(Window.MainWindow, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND) !=
        DI_OK)
        return false;
    if (Input.KeyboardDevice->SetDataFormat(&c_dfDIKeyboard) != DI_OK) return false;
    return Input.KeyboardDevice->Acquire() == DI_OK;
}

void PollKeyboard() {
    if (!Input.KeyboardDevice) {
        std::memset(Keyboard.KeyState, 0, sizeof Keyboard.KeyState);
        return;
    }
    // A failed read is left as it is: the keys are judged from whatever the snapshot holds.
    Input.KeyboardDevice->GetDeviceState(sizeof Keyboard.KeyState, Keyboard.KeyState);
}

void HandleKeys(float frameTime) {
    PollKeyboard();
    if (Keyboard.KeyWaitState == KeyReady) {
        if (!ActOnKeys()) return;
        Keyboard.KeyStampMs = static_cast<std::int32_t>(frameTime);
        Keyboard.KeyWaitState = KeyWaiting;
    }
    // Compared in float: exactly 200 ms is not yet enough, and the call that ends the wait acts on nothing.
    if (frameTime - static_cast<float>(Keyboard.KeyStampMs) > kKeyWaitMs) Keyboard.KeyWaitState = KeyReady;
}
