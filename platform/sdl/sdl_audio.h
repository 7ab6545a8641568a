// Owns the real sound output: an SDL2 audio device pulling 16-bit stereo from the sound library's mix, and a
// feeder thread that has the mix decode ahead, so the device's thread mostly copies.
#pragma once

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/backend.h"

class SdlAudio final : public AudioOutput {
  public:
    ~SdlAudio() override {
        Close();
        FinishClosing();
    }
    bool Open(int rate, AudioSource& source) override;
    DWORD LatencyMs() const override { return latencyMs_; }
    void Lock() override;
    void Unlock() override;
    void PlayOut(DWORD milliseconds) override;
    // Stops pulling at once; SDL's own close, which waits for the device to play out what it holds, goes on
    // beside whatever the program does next, until FinishClosing.
    void Close() override;
    void FinishClosing();

  private:
    static void Callback(void* self, Uint8* stream, int bytes);
    void Feed();
    void StopFeeder();

    SDL_AudioDeviceID device_ = 0;
    AudioSource* source_ = nullptr;
    DWORD latencyMs_ = 0;
    double periodMs_ = 0.0;
    bool drainsOnClose_ = false;
    bool subsystemUp_ = false;

    // Pulls the device has finished, for PlayOut to count.
    std::mutex pulledMutex_;
    std::condition_variable pulledWake_;
    std::uint64_t pulled_ = 0;

    std::thread closer_;

    std::thread feeder_;
    std::mutex feederMutex_;
    std::condition_variable feederWake_;
    bool feederStop_ = false;
    std::atomic<bool> feederWanted_{false};
};
