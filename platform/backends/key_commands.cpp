// Owns when the platform's own commands press their keys (see key_commands.h).
//
// The program acts on the first of its keys down at a read, unless it is waiting after its last action;
// that wait ends at the first read more than 200 ms (its own frame time) after the action, which acts on
// nothing, so the read after it is the first that takes a key. The platform does not see which reads the
// program acted on, so it takes every read that saw a key down as one that may have begun a wait: the
// program is sure to be ready at the read after a read with no key down that came more than the wait after
// the last key seen. A command's key is pressed there, and only when no key of the keyboard is down, so
// it is the one key the program sees and acts on.
#include "platform/key_commands.h"

#include <algorithm>

#include "platform/dinput.h"

namespace {

bool AnyDown(const BYTE state[256]) {
    return std::any_of(state, state + 256, [](BYTE key) { return (key & 0x80) != 0; });
}

}  // namespace

void KeyCommands::Step(int by) {
    steps_ = std::clamp(steps_ + by, -kMostSteps, kMostSteps);
    play_ = true;
}

void KeyCommands::AtRead(BYTE state[256], std::uint64_t nowMs) {
    if (ready_ && Waiting() && !AnyDown(state)) {
        if (steps_ > 0) {
            state[DIK_DOWN] = 0x80;
            --steps_;
        } else if (steps_ < 0) {
            state[DIK_UP] = 0x80;
            ++steps_;
        } else {
            state[DIK_SPACE] = 0x80;
            play_ = false;
        }
    }
    if (AnyDown(state)) {
        lastDownMs_ = nowMs;
        ready_ = false;
    } else if (!ready_ && nowMs > lastDownMs_ + kProgramKeyWaitMs + kClockSlackMs) {
        ready_ = true;
    }
}
