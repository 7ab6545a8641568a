// Owns the seam between the platform's entry points and the machine underneath: one backend is installed
// at start-up (the real one by lumetra, the headless one by tests and the capture tool) and everything the
// entry points need from outside goes through it.
#pragma once

#ifndef LUMETRA_PLATFORM_SEAM
#error "backend-only header: the program reaches its platform through win32.h, ddraw.h, dinput.h and bass.h"
#endif

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ddraw.h"
#include "platform/instance.h"
#include "platform/win32.h"

struct PresentedFrame {
    const std::uint8_t* pixels;
    int width;
    int height;
    int pitch;
    const PALETTEENTRY* palette;  // 256 entries
};

// What an audio output plays: the mix, pulled in blocks, and work that can be done ahead of the pulls.
class AudioSource {
  public:
    virtual ~AudioSource() = default;
    // Fills `frames` stereo frames of interleaved 16-bit samples. True when the source had to decode on the
    // spot or is running low, so that decoding ahead soon would help.
    virtual bool Render(std::int16_t* interleaved, int frames) = 0;
    // Decodes one block ahead of need; false once nothing is left to do.
    virtual bool DecodeAhead() = 0;
    // How far ahead the source likes to be decoded, in seconds.
    virtual double LookAheadSeconds() const = 0;
    // Starts whatever plays over from its beginning (the listener stopped it and plays it again).
    virtual void Rewind() {}
};

// One change the sound library made to its mix (the BASS_* call that made it, once it succeeded).
struct MixChange {
    // Await: a module whose file is on its way (AudioOutput::Awaits), to be loaded by the output once it
    // comes.
    enum class Kind { Load, Start, Play, Free, FreeAll, Volume, Await };
    Kind kind;
    DWORD handle = 0;                              // Load, Play, Free, Await: the module's handle
    DWORD value = 0;                               // Load, Await: the load flags; Volume: the volume
    const std::vector<std::byte>* file = nullptr;  // Load: the module file's bytes
    const char* path = nullptr;                    // Load, Await: the module file as the program named it
    double seconds = 0.0;                          // Load: how long its first pass lasts; 0 if unknown
};

class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    // Opens the output at `rate` Hz, 16-bit stereo, and starts pulling from `source`: on the device's own
    // thread in the real backend, in lockstep with the virtual clock in the headless one. An output that has
    // threads to spare may also have `source` decode ahead between pulls. False when there is no device.
    virtual bool Open(int rate, AudioSource& source) = 0;
    // Time from a sample being rendered to it being heard, in milliseconds.
    virtual DWORD LatencyMs() const = 0;
    // Holds off every call into the source (pulls and decoding ahead) while the caller changes it.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // Returns once the next `milliseconds` the source renders will be heard before Close has finished, so a
    // ramp down to silence rendered now is not cut off by closing the output.
    virtual void PlayOut(DWORD milliseconds) = 0;
    // Stops pulling; no call into the source is under way or comes afterwards.
    virtual void Close() = 0;
    // Every change to the source, in order, under the lock, as it is made. An output that renders a mix of
    // its own elsewhere (the browser's, on its audio thread) repeats each there; one that pulls the source
    // needs none.
    virtual void Forward(const MixChange& /*change*/) {}
    // A module file the program asks for that is not there: true when it is on its way (the browser's
    // modules arrive while the program runs) and the output will load and play it itself once it comes, so
    // the load succeeds now (MixChange::Kind::Await).
    virtual bool Awaits(const char* /*path*/) { return false; }
};

class Backend {
  public:
    virtual ~Backend() = default;

    // Milliseconds, wrapping at 2^32, and a wait.
    virtual DWORD Ticks() = 0;
    // Until the program first polls its messages (start-up reads none), a request to end from outside (a
    // window close, a signal) that finds it here ends the process with status 0 through Exit.
    virtual void Sleep(DWORD milliseconds) = 0;

    // The one window. OpenWindow is false when no window can exist at all (no display).
    virtual bool OpenWindow(const char* title) = 0;
    virtual void ShowWindow() = 0;
    virtual void SetCursorVisible(bool visible) = 0;
    virtual void CloseWindow() = 0;
    // Turns pending outside events into window messages with PostWindowEvent; never waits.
    virtual void PollEvents() = 0;
    virtual void ShowMessage(const char* caption, const char* text) = 0;

    // The picture: full screen of `width` x `height` palette indices.
    virtual bool EnterFullscreen(int width, int height) = 0;
    virtual void LeaveFullscreen() = 0;
    // A flip: the frame becomes visible at the next retrace.
    virtual void Present(const PresentedFrame& frame) = 0;
    // The palette changed under the frame on screen.
    virtual void Repaint(const PresentedFrame& frame) = 0;
    // Returns once the last presented frame is on screen, so its old buffer may be drawn into.
    virtual void WaitForFlip() = 0;

    // One snapshot of the keyboard: bit 7 set for a key that is down, indexed by DIK_* code.
    virtual void ReadKeys(BYTE state[256]) = 0;

    virtual AudioOutput& Audio() = 0;

    // Ends the process with `code` after the backend has finished its outputs.
    [[noreturn]] virtual void Exit(int code) = 0;
};

// Installs the backend and starts every state of the platform afresh, as a new process has it: no window
// class, window or messages, no DirectDraw or DirectInput object, no sound device, call log or module folder.
void InstallBackend(Backend* backend);
Backend& CurrentBackend();

// For backends: a message for the main window, taken by PeekMessageA in order, with two exceptions that keep
// input from holding up an end: a WM_CLOSE goes before every WM_KEYDOWN waiting (and is not queued twice),
// and a WM_KEYDOWN for a key already waiting is dropped, as is any beyond a few dozen waiting.
void PostWindowEvent(UINT message, WPARAM wParam, LPARAM lParam);

// What LoadIconA found for the main window's class, if anything.
const IconObject* WindowIcon();
