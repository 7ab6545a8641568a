// Owns the commands the platform gives the program as keys of its own -- the next and the previous title,
// from the desktop's media keys and media controls -- and when each key is pressed: for one read of the
// keyboard, at a read the program is sure to act on it, so it goes through the program's own key rules (one
// key a frame, a wait after each) as a person's key would and the scene shows what it did. Plain time in,
// keys out, so the rules can be checked without a window.
#pragma once

#ifndef LUMETRA_PLATFORM_SEAM
#error "backend-only header: the program reaches its platform through win32.h, ddraw.h, dinput.h and bass.h"
#endif

#include <cstdint>

#include "platform/win32_types.h"

class KeyCommands {
  public:
    // After acting on a key the program takes none for this long, by the clock of GetTickCount.
    static constexpr std::uint64_t kProgramKeyWaitMs = 200;
    // The program reads that clock a moment before the keyboard, in whole milliseconds.
    static constexpr std::uint64_t kClockSlackMs = 2;
    // The most titles a run of commands moves the selection by before it plays.
    static constexpr int kMostSteps = 16;

    // The selection moved down (up) by one title and played, as Down (Up) and then Space would. Commands
    // given before their keys have gone add up: two Nexts are two Downs and one Space.
    void Next() { Step(+1); }
    void Previous() { Step(-1); }

    // At each of the program's reads of the keyboard, with the keyboard's own keys already in `state` (bit 7
    // of each DIK_* byte) and the time of the read: adds the command's next key when the program will take
    // it, and notes whether this read may have started the program's wait.
    void AtRead(BYTE state[256], std::uint64_t nowMs);

    // Whether keys are still to be given.
    bool Waiting() const { return steps_ != 0 || play_; }

  private:
    void Step(int by);

    int steps_ = 0;      // Downs (above 0) or Ups (below) still to give
    bool play_ = false;  // a Space still to give, after them
    // When a key was last seen down by a read, and whether a read with no key down came more than the
    // program's wait after it: the program has then ended any wait that key began, and takes the next key.
    std::uint64_t lastDownMs_ = 0;
    bool ready_ = true;
};
