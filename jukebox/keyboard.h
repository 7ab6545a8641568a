// Owns the keyboard: the DirectInput device, the per-frame key snapshot and what each key does.
#pragma once

#include "platform/win32.h"

extern BYTE KeyState[256];

bool InitKeyboard();
void PollKeyboard();
void HandleKeys(float frameTime);
