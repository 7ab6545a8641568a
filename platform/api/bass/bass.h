// Owns the sound library's surface the module player calls: device set-up, module loading and playing, the
// buffer length, the output volume and freeing, with the library's own names. Decoding is libopenmpt's; the
// sound leaves through the installed backend's audio output. docs/SOUND.md says what each value means here.
#pragma once

#include <cstddef>

#include "platform/win32_types.h"

// A loaded module; 0 is none.
using HMUSIC = DWORD;

// Device flags (BASS_Init): the output is 16-bit stereo at the rate asked for, the only kind made here.
inline constexpr DWORD BASS_DEVICE_STEREO = 0x0002;

// Load flags (BASS_MusicLoad).
inline constexpr DWORD BASS_MUSIC_SOFTEDGES = 0x0001;  // short ramps where notes start and stop
inline constexpr DWORD BASS_MUSIC_LOOP = 0x0004;       // back to the song's restart point at its end, forever
inline constexpr DWORD BASS_MUSIC_INTERPOLATE = 0x0010;   // four-tap interpolation; without it, linear
inline constexpr DWORD BASS_MUSIC_NARROWSTEREO = 0x0100;  // 60 % stereo separation, kinder to headphones

// The information record. The caller fills in `size` and zeroes the rest; the library fills in `latency`,
// the milliseconds from a sample being mixed to it being heard. Nothing else in the record is used.
struct BASS_INFO {
    DWORD size;
    BYTE unused[40];
    DWORD latency;
};
static_assert(sizeof(BASS_INFO) == 48);
static_assert(offsetof(BASS_INFO, latency) == 44);

// Opens the output: device -1 is the default one, `freq` the mixing rate in Hz. Nonzero on success.
BOOL BASS_Init(int device, DWORD freq, DWORD flags, HWND window);
// Lets the mix be heard; until then the device plays silence.
BOOL BASS_Start();
// Loads a module file (`mem` 0: `file` is a NUL-terminated path) from byte `offset`, `length` bytes of it
// (0: to its end). The result is the module's handle, 0 when it cannot be loaded.
HMUSIC BASS_MusicLoad(BOOL mem, const void* file, DWORD offset, DWORD length, DWORD flags);
// Sets how far ahead of the device the mix is decoded, in seconds; 0 (or less) only asks. Returns the
// length in force.
float BASS_SetBufferLength(float seconds);
// Fills in `info->latency`.
BOOL BASS_GetInfo(BASS_INFO* info);
// Starts a loaded module playing.
BOOL BASS_MusicPlay(HMUSIC handle);
// Stops and frees a module; 0 or an unknown handle does nothing.
BOOL BASS_MusicFree(HMUSIC handle);
// The output volume, 0 (silent) to 100 (the start level).
BOOL BASS_SetVolume(DWORD volume);
// Stops everything, frees every module and closes the output; harmless when nothing is open.
BOOL BASS_Free();
