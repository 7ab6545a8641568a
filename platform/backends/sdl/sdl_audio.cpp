// Owns the real sound output: an SDL2 audio device pulling 16-bit stereo from the sound library's mix, and
// its feeder thread.
//
// Three threads meet here: the program's (changing the mix, under Lock), the device's (pulling, under SDL's
// own device lock, which Lock takes) and the feeder (decoding ahead, one block at a time under the same
// lock, so the device's thread never waits for more than one block's decoding).
#include "sdl_audio.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/mixer.h"
#include "quit_signals.h"

namespace {

// 1024 frames is 23 ms at 44.1 kHz: the mix is only copied out of decoded rings in the callback, so this is
// about riding out a busy machine's scheduling, where a shorter period starts to crackle; a track switch
// heard some 50 ms late is not noticed.
constexpr Uint16 kDeviceFrames = 1024;

// Drivers that run on SDL's own device thread: closing the device waits two periods for what it was handed
// to be heard. The others (PipeWire, JACK, ...) stop at once, so the wait is ours.
bool DrainsOnClose(const char* driver) {
    static const char* const kDraining[] = {"pulseaudio", "alsa",   "disk",        "dummy", "dsp",
                                            "sndio",      "wasapi", "directsound", "winmm"};
    if (!driver) return false;
    for (const char* name : kDraining)
        if (std::strcmp(driver, name) == 0) return true;
    return false;
}

// How long after the close was asked for the end waits for SDL's close: that is the device playing out the
// period under way and two more (about 70 ms), and well within this on a busy machine. Past it the device is
// given up on: a sound server that stopped answering holds SDL's close for ever, and one that took a second
// of music at the stream's start (as PulseAudio does for a sink not yet at low latency) holds it for that
// second; neither may hold up the end of the program.
constexpr auto kCloseGiveUp = std::chrono::milliseconds(300);

}  // namespace

bool SdlAudio::Open(int rate, AudioSource& source) {
    Close();
    if (!FinishClosing() || abandoned_) return false;  // SDL's audio is held by a device given up on
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "lumetra");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "music");
    source_ = &source;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = &SdlAudio::Callback;
    want.userdata = this;
    const std::shared_ptr<Opening> opening = OpenDevice(want);
    subsystemUp_ = opening->subsystemUp;
    device_ = opening->device;
    if (device_ == 0) {
        std::fprintf(stderr, "lumetra: %s: %s\n", subsystemUp_ ? "no sound device" : "no sound",
                     opening->error.c_str());
        source_ = nullptr;
        FinishClosing();
        return false;
    }
    const SDL_AudioSpec& have = opening->have;
    // A sample waits for the rest of the callback's block to be mixed, then behind one more block in the
    // device: two periods from mixing to the ear.
    latencyMs_ = static_cast<DWORD>(2 * have.samples * 1000 / (have.freq > 0 ? have.freq : rate));
    rate_ = rate;  // the mix's, which SDL converts from where the device differs
    transport_ = std::make_unique<Transport>(rate * Mixer::kRampMs / 1000);
    periodMs_ = 1000.0 * have.samples / (have.freq > 0 ? have.freq : rate);
    // An open device is let go of properly, so that the music never ends on a click: requests to end wait
    // for the program from here. Until now (a sound server that does not answer can hold the open for ever)
    // a signal ended the process at once.
    EndAtOnceOnQuitSignal(false);
    drainsOnClose_ = DrainsOnClose(SDL_GetCurrentAudioDriver());
    feederStop_ = false;
    try {
        feeder_ = std::thread(&SdlAudio::Feed, this);
    } catch (...) {
        // No thread to be had: the mix decodes each block as the device asks for it instead.
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

// SDL's audio and the device are started on a thread of their own: a sound server that does not answer holds
// them for ever, and meanwhile this thread keeps answering the window (whileOpening_), so that a request to
// end still ends the program. Signals need no help: until the device is open they end it at once.
std::shared_ptr<SdlAudio::Opening> SdlAudio::OpenDevice(const SDL_AudioSpec& want) {
    auto opening = std::make_shared<Opening>();
    const auto open = [opening, want] {
        const bool up = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        SDL_AudioSpec have{};
        // The rate and format stay ours (SDL converts if the device differs); the period may be its own.
        const SDL_AudioDeviceID device =
            up ? SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE) : 0;
        opening->subsystemUp = up;
        opening->device = device;
        opening->have = have;
        if (device == 0) opening->error = SDL_GetError();  // SDL keeps an error per thread
        opening->finished.Set();                           // what was found, handed over
    };
    std::thread opener;
    try {
        opener = std::thread(open);
    } catch (...) {
        open();  // no thread to be had: the open holds this one
        return opening;
    }
    while (!opening->finished.WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(10)))
        if (whileOpening_) whileOpening_();  // may end the process, the opener still stuck in SDL
    opener.join();
    return opening;
}

void SdlAudio::Finished::Set() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    wake.notify_all();
}

bool SdlAudio::Finished::WaitUntil(std::chrono::steady_clock::time_point limit) {
    std::unique_lock<std::mutex> lock(mutex);
    return wake.wait_until(lock, limit, [this] { return done; });
}

void SdlAudio::Lock() {
    if (device_) SDL_LockAudioDevice(device_);
}

void SdlAudio::Unlock() {
    if (device_) SDL_UnlockAudioDevice(device_);
}

void SdlAudio::PlayOut(DWORD milliseconds) {
    if (!device_) return;
    // The change to the mix was made under the device's lock, so every pull from now on renders it: once
    // enough pulls to cover `milliseconds` have finished, the device holds it.
    const auto pulls = static_cast<std::uint64_t>(std::max(1.0, std::ceil((milliseconds + 1) / periodMs_)));
    {
        std::unique_lock<std::mutex> lock(pulledMutex_);
        const std::uint64_t until = pulled_ + pulls;
        // A device that has stopped pulling is not waited for long.
        const auto longest =
            std::chrono::duration<double, std::milli>(periodMs_ * static_cast<double>(pulls + 2));
        pulledWake_.wait_for(lock, std::chrono::duration_cast<std::chrono::microseconds>(longest),
                             [&] { return pulled_ >= until; });
    }
    if (!drainsOnClose_) SDL_Delay(static_cast<Uint32>(latencyMs_));
}

void SdlAudio::StopFeeder() {
    {
        std::lock_guard<std::mutex> lock(feederMutex_);
        feederStop_ = true;
    }
    feederWake_.notify_one();
    if (feeder_.joinable()) feeder_.join();
}

void SdlAudio::Close() {
    if (!device_) return;
    StopFeeder();
    // Taken under the device's lock, so no pull is under way and the ones still to come play silence.
    SDL_LockAudioDevice(device_);
    source_ = nullptr;
    SDL_UnlockAudioDevice(device_);
    // SDL's close lets the device play out what it was handed (the period under way and two more), which
    // is most of the program's end: it runs on a thread of its own while the window comes down.
    const SDL_AudioDeviceID device = device_;
    device_ = 0;
    closeAsked_ = std::chrono::steady_clock::now();
    auto closed = std::make_shared<Finished>();
    try {
        closer_ = std::thread([device, closed] {
            SDL_CloseAudioDevice(device);
            closed->Set();
        });
        closed_ = std::move(closed);
    } catch (...) {
        SDL_CloseAudioDevice(device);
    }
}

bool SdlAudio::FinishClosing() {
    if (closer_.joinable()) {
        if (!closed_->WaitUntil(closeAsked_ + kCloseGiveUp)) {
            closer_.detach();  // stuck in SDL for good; what it holds is shared with it
            closed_.reset();
            subsystemUp_ = false;  // quitting SDL's audio would wait on the same stuck thread
            abandoned_ = true;
            return false;
        }
        closer_.join();
        closed_.reset();
    }
    if (subsystemUp_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystemUp_ = false;
    return true;
}

void SdlAudio::Callback(void* self, Uint8* stream, int bytes) {
    auto* audio = static_cast<SdlAudio*>(self);
    if (!audio->source_) {
        std::memset(stream, 0, static_cast<std::size_t>(bytes));
        return;
    }
    // The feeder looks in on its own a few times per buffer; it is woken early only when the mix runs low,
    // which spares a thread switch on most pulls.
    int played = 0;
    if (audio->transport_->Render(*audio->source_, reinterpret_cast<std::int16_t*>(stream), bytes / 4,
                                  played)) {
        audio->feederWanted_ = true;
        audio->feederWake_.notify_one();
    }
    audio->framesPlayed_.fetch_add(static_cast<std::uint64_t>(played), std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(audio->pulledMutex_);
        ++audio->pulled_;
    }
    audio->pulledWake_.notify_all();
}

void SdlAudio::Feed() {
    std::unique_lock<std::mutex> lock(feederMutex_);
    while (!feederStop_) {
        lock.unlock();
        Lock();
        const bool more = source_->DecodeAhead();
        const double lookAhead = source_->LookAheadSeconds();
        Unlock();
        lock.lock();
        if (more) continue;
        // A quarter of the buffer between looks: three quarters of it is still there if a look is late.
        const auto period = std::chrono::duration<double>(lookAhead / 4.0);
        feederWake_.wait_for(lock, std::chrono::duration_cast<std::chrono::microseconds>(period),
                             [this] { return feederStop_ || feederWanted_.exchange(false); });
    }
}

void SdlAudio::Forward(const MixChange& change) {
    switch (change.kind) {
        case MixChange::Kind::Load:
            loaded_.push_back({change.handle, {change.path ? change.path : "", change.seconds}});
            break;
        case MixChange::Kind::Play:
            for (const Loaded& loaded : loaded_)
                if (loaded.handle == change.handle) {
                    playingHandle_ = change.handle;
                    playing_ = loaded.module;
                    framesPlayed_ = 0;
                    ++modulesStarted_;
                }
            if (transport_) transport_->Resume();
            break;
        case MixChange::Kind::Free:
            std::erase_if(loaded_, [&](const Loaded& loaded) { return loaded.handle == change.handle; });
            if (change.handle == playingHandle_) {
                playingHandle_ = 0;
                playing_ = {};
            }
            break;
        case MixChange::Kind::FreeAll:
            loaded_.clear();
            playingHandle_ = 0;
            playing_ = {};
            break;
        default:
            break;
    }
}

double SdlAudio::PlayedSeconds() const {
    if (rate_ <= 0) return 0.0;
    return static_cast<double>(framesPlayed_.load(std::memory_order_relaxed)) / rate_;
}

void SdlAudio::Pause() {
    if (!device_ || !transport_) return;
    Lock();
    transport_->Pause();
    Unlock();
}

void SdlAudio::Stop() {
    if (!device_ || !transport_) return;
    Lock();
    transport_->Stop();
    Unlock();
}

void SdlAudio::Play() {
    if (!device_ || !transport_) return;
    Lock();
    if (transport_->Now() == Transport::State::Stopped) {
        framesPlayed_ = 0;
        ++startsOver_;
    }
    transport_->Play();
    Unlock();
}

Transport::State SdlAudio::TransportState() const {
    return transport_ ? transport_->Now() : Transport::State::Playing;
}
