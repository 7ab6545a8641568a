// Owns the real sound output: an SDL2 audio device pulling 16-bit stereo from the sound library's mix, and a
// feeder thread that has the mix decode ahead, so the device's thread mostly copies.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/transport.h"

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
    // Waits for that close, but not for ever: a sound server that stopped answering never lets it finish.
    // False when the device was given up on; SDL's audio must then be left alone until the process ends.
    bool FinishClosing();
    // Called every few milliseconds while SDL opens the device, which a sound server that does not answer
    // holds for ever: the backend answers its window meanwhile, and may end the process.
    void WhileOpening(std::function<void()> wait) { whileOpening_ = std::move(wait); }
    // Whether `device` is the one this output plays on.
    bool Plays(SDL_AudioDeviceID device) const { return device_ != 0 && device == device_; }

    // Follows the modules the sound library loads, starts and frees, and resumes a paused or stopped output
    // when the program starts one itself (a Space, a switch).
    void Forward(const MixChange& change) override;
    // The module playing: the file the program named and how long its first pass lasts; none (an empty
    // path) before the music starts, after a module that would not load, and after the end.
    struct Module {
        std::string path;
        double seconds = 0.0;
    };
    const Module& Playing() const { return playing_; }
    // How far into the playing module the output has pulled, in seconds: the pulls since it started (or
    // started over), whatever looped meanwhile. Safe from any thread.
    double PlayedSeconds() const;

    // The listener's pause, stop and play (see transport.h); none does anything without a device.
    void Pause();
    void Stop();
    void Play();
    Transport::State TransportState() const;
    // Counts the times the listener's play started the music over after a stop, and the modules started.
    unsigned StartsOver() const { return startsOver_; }
    unsigned ModulesStarted() const { return modulesStarted_; }

  private:
    // Set once by a thread making one of SDL's calls that a sound server can hold for ever (the device's
    // open, its close), and waited for with a limit; shared with the thread, which may never set it.
    struct Finished {
        std::mutex mutex;
        std::condition_variable wake;
        bool done = false;
        void Set();
        bool WaitUntil(std::chrono::steady_clock::time_point limit);
    };
    // What the thread that opens the device found, once `finished` is set.
    struct Opening {
        Finished finished;
        bool subsystemUp = false;
        SDL_AudioDeviceID device = 0;
        SDL_AudioSpec have{};
        std::string error;
    };
    std::shared_ptr<Opening> OpenDevice(const SDL_AudioSpec& want);
    static void Callback(void* self, Uint8* stream, int bytes);
    void Feed();
    void StopFeeder();

    std::function<void()> whileOpening_;
    SDL_AudioDeviceID device_ = 0;
    AudioSource* source_ = nullptr;
    DWORD latencyMs_ = 0;
    double periodMs_ = 0.0;
    bool drainsOnClose_ = false;
    bool subsystemUp_ = false;
    bool abandoned_ = false;  // a device was given up on: SDL's audio is not ours to touch again

    // Pulls the device has finished, for PlayOut to count.
    std::mutex pulledMutex_;
    std::condition_variable pulledWake_;
    std::uint64_t pulled_ = 0;

    // SDL's close, on a thread of its own, and whether it has finished; the thread is let go if it never
    // does.
    std::thread closer_;
    std::shared_ptr<Finished> closed_;
    std::chrono::steady_clock::time_point closeAsked_;

    // What the program asked for through the sound library: each loaded module's file, and which one plays.
    struct Loaded {
        DWORD handle;
        Module module;
    };
    std::vector<Loaded> loaded_;
    DWORD playingHandle_ = 0;
    Module playing_;
    // The listener's pause and stop, in the device's callback; changed under the device's lock.
    std::unique_ptr<Transport> transport_;
    unsigned startsOver_ = 0;
    unsigned modulesStarted_ = 0;
    std::atomic<std::uint64_t> framesPlayed_{0};  // of the playing module
    int rate_ = 0;

    std::thread feeder_;
    std::mutex feederMutex_;
    std::condition_variable feederWake_;
    bool feederStop_ = false;
    std::atomic<bool> feederWanted_{false};
};
