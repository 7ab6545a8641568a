// Owns the keyboard: the DirectInput device, the per-frame key snapshot and what each key does.
#include "jukebox/keyboard.h"

BYTE KeyState[256];

bool InitKeyboard() { return true; }
void PollKeyboard() {}
void HandleKeys(float) {}
