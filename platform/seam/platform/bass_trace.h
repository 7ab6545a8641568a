// Owns the sound library's call log: when switched on, every BASS_* call is written down with its arguments
// and result, in order, so a test can read the calls an operation made.
#pragma once

#ifndef LUMETRA_PLATFORM_SEAM
#error "backend-only header: the program reaches its platform through win32.h, ddraw.h, dinput.h and bass.h"
#endif

#include <string>
#include <vector>

// Starts writing calls into `log` (appending); nullptr stops. Lines look like
// `BASS_MusicLoad(0, "mods\Song.mod", 0, 0, 277) = 1`; floats are written with nine significant digits.
void SetBassCallLog(std::vector<std::string>* log);

// For the library itself: whether a log is on, and one line for it.
bool BassCallLogOn();
void LogBassCall(std::string line);
