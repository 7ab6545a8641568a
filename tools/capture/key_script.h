// Owns the capture tool's key scripts: "T:KEY" and "T+H:KEY" entries, KEY down from T for H milliseconds.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win32.h"

struct KeyPress {
    int startMs;
    int holdMs;
    BYTE key;  // DIK_* code
};

// Empty optional on a malformed script; `error` says what was wrong.
std::optional<std::vector<KeyPress>> ParseKeyScript(const std::string& script, std::string& error);
// Fills the DIK-indexed key state for frame-clock time `nowMs`.
void KeysAt(const std::vector<KeyPress>& presses, int nowMs, BYTE* state);
