// Owns the headless backend's controls: virtual time, scripted keys, and where presented frames, samples and
// message boxes go. Tests and the capture tool drive the real program through these.
#pragma once

#ifndef LUMETRA_PLATFORM_SEAM
#error "backend-only header: the program reaches its platform through win32.h, ddraw.h, dinput.h and bass.h"
#endif

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace headless {

// Installs a fresh headless backend: virtual time 0, no window, no keys down, no sinks.
void Install();

// Virtual time advances only while the program waits: in Sleep, and in the wait for the 60 Hz retrace
// before a flipped-away buffer is drawn into again. It is kept in thirds of a millisecond so that the
// 1000/60 ms retrace period (50 thirds) is exact.
std::uint64_t NowThirds();
void SetTickOrigin(DWORD ticks);  // GetTickCount() at virtual time 0

// Every presented frame, in order.
void SetFrameSink(std::function<void(const PresentedFrame&)> sink);
// Asked for the keyboard each time the program reads it; fills 256 DIK-indexed bytes (bit 7 = down).
void SetKeySource(std::function<void(BYTE* state)> source);
// Every stereo block the sound output renders, in order, as the virtual clock reaches it.
void SetAudioSink(std::function<void(const std::int16_t* interleaved, int frames)> sink);
// Called by ExitProcess before the process ends, so outputs can be finished.
void SetExitHook(std::function<void(int code)> hook);

// Delivers a window close (as a user closing the window would) on the next message poll; one that finds
// the program in Sleep before it has read a message (its start-up pause) ends the process there with
// status 0, as in the real backend.
void RequestClose();
// Whether a window or a sound device can be had; both are true after Install.
void SetDisplayAvailable(bool available);
void SetAudioAvailable(bool available);
// The latency the sound output reports (BASS_GetInfo's), 0 after Install; what is rendered is still heard
// at once.
void SetAudioLatencyMs(DWORD ms);

// What the program did, for tests.
bool WindowOpen();
bool WindowShown();
bool Fullscreen();
bool CursorVisible();
int PresentCount();
struct MessageBox {
    std::string caption;
    std::string text;
};
const std::vector<MessageBox>& MessageBoxes();
std::size_t SamplesRendered();  // stereo frames

}  // namespace headless
