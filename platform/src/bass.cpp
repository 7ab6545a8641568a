// Owns the sound library: the device, the loaded modules and their mix, decoded by libopenmpt and pulled by
// the installed backend's audio output. docs/SOUND.md gives the meanings chosen for the values the program
// passes.
//
// Three threads meet here. The program calls in from its one thread; the audio output pulls the mix (the
// device's thread in the real backend, the program's own thread in step with virtual time in the headless
// one); a feeder thread decodes each playing module ahead into its ring, up to the buffer length, so the
// device's thread mostly copies. Everything they share is under `mutex`, and the program's thread takes the
// device lock around it as well. What a ring holds is exactly what decoding on demand would give, so the
// output is the same sample for sample whether or not the feeder kept up.
#include "platform/bass.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "module_file.h"
#include "platform/backend.h"
#include "platform/bass_trace.h"

namespace {

// Load flags.
constexpr DWORD kMusicSoftNoteEdges = 0x001;  // the decoder's own short ramps where notes start and stop
constexpr DWORD kMusicLoopForever = 0x004;    // back to the song's restart point at its end, forever
constexpr DWORD kMusicInterpolate = 0x010;    // four-tap interpolation; without it, linear
constexpr DWORD kMusicNarrowStereo = 0x100;   // 60 % stereo separation, kinder to headphones than 100 %

constexpr int kDefaultDevice = -1;
constexpr DWORD kMinRate = 8000;
constexpr DWORD kMaxRate = 192000;

constexpr float kDefaultBufferSeconds = 0.1f;
constexpr float kMinBufferSeconds = 0.01f;
constexpr float kMaxBufferSeconds = 2.0f;

// Gain changes (volume steps, starts, stops, switches) are spread over this long, which is too short to hear
// as a fade and long enough that no step is heard as a click.
constexpr int kRampMs = 5;

// The volume scale: each step of 1 is 0.6 dB, so 100 steps span 60 dB and a fade of one step per frame
// falls evenly to the ear; 0 is silence.
constexpr double kDbPerVolumeStep = 0.6;
constexpr DWORD kMaxVolume = 100;

constexpr std::size_t kBlockFrames = 256;  // the unit of decoding, and of mixing

struct Channel {
    HMUSIC handle = 0;
    // The decoder's remarks about a file are no business of the listener's; it keeps writing to this for
    // as long as the module lives, so it is declared first and goes last.
    std::ostream quiet{nullptr};
    std::unique_ptr<openmpt::module> module;
    std::vector<float> ring;  // decoded ahead, interleaved stereo
    std::size_t ringFrames = 0;
    std::size_t ringStart = 0;
    std::size_t ringCount = 0;
    bool playing = false;
    bool ended = false;  // a module that does not loop has played to its end
    int fadeIn = 0;      // frames of the start ramp already played
};

struct Sound {
    std::mutex mutex;
    std::condition_variable wake;
    std::thread feeder;
    bool feederStop = false;

    bool open = false;
    bool started = false;
    int rate = 0;
    int rampFrames = 1;
    float bufferSeconds = kDefaultBufferSeconds;
    HMUSIC nextHandle = 1;
    std::vector<std::unique_ptr<Channel>> channels;

    // Freed modules' last few milliseconds, already ramped down, summed into a circle of one ramp's length:
    // the mix reads a frame, then clears it.
    std::vector<float> release;
    std::size_t releasePos = 0;
    int releaseLeft = 0;

    // The output volume as a gain, moving towards its target one frame at a time.
    float gain = 1.0f;
    float gainTarget = 1.0f;
    float gainStep = 0.0f;
    int gainLeft = 0;

    std::vector<float> mix;
    std::vector<float> part;
};

// Never destroyed: the device's thread may still be pulling while the process runs its exit handlers.
Sound& S() {
    static Sound* sound = new Sound;
    return *sound;
}

// The device lock, then ours: the order every path of the program's thread takes them in.
class PlayerLock {
  public:
    PlayerLock() : output_(CurrentBackend().Audio()) {
        output_.Lock();
        lock_ = std::unique_lock<std::mutex>(S().mutex);
    }
    ~PlayerLock() {
        lock_.unlock();
        output_.Unlock();
    }
    PlayerLock(const PlayerLock&) = delete;
    PlayerLock& operator=(const PlayerLock&) = delete;

  private:
    AudioOutput& output_;
    std::unique_lock<std::mutex> lock_;
};

[[gnu::format(printf, 1, 2)]] void Trace(const char* format, ...) {
    if (!BassCallLogOn()) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    LogBassCall(line);
}

float VolumeGain(DWORD volume) {
    if (volume == 0) return 0.0f;
    return static_cast<float>(
        std::pow(10.0, -static_cast<double>(kMaxVolume - volume) * kDbPerVolumeStep / 20.0));
}

Channel* Find(HMUSIC handle) {
    if (handle == 0) return nullptr;
    for (auto& channel : S().channels)
        if (channel->handle == handle) return channel.get();
    return nullptr;
}

// Decodes the next block into the ring, which has room for it. The decoder is only ever asked for whole
// blocks: its own note ramps come out a few hundredths of a step differently when reads are cut elsewhere,
// and the output must not depend on who decoded it or when.
void DecodeBlock(Channel& channel) {
    float* out = channel.ring.data() + 2 * ((channel.ringStart + channel.ringCount) % channel.ringFrames);
    std::size_t done = 0;
    if (!channel.ended) {
        try {
            while (done < kBlockFrames) {
                const std::size_t got =
                    channel.module->read_interleaved_stereo(S().rate, kBlockFrames - done, out + 2 * done);
                if (got == 0) {
                    channel.ended = true;
                    break;
                }
                done += got;
            }
        } catch (...) {
            channel.ended = true;  // a decoder that fails mid-song falls silent rather than taking us down
        }
    }
    std::fill(out + 2 * done, out + 2 * kBlockFrames, 0.0f);  // past the end of a module that does not loop
    channel.ringCount += kBlockFrames;
}

// The channel's next `frames` frames: what the feeder decoded ahead, and more decoded now if it fell behind.
void Pull(Channel& channel, float* out, std::size_t frames) {
    std::size_t done = 0;
    while (done < frames) {
        if (channel.ringCount == 0) DecodeBlock(channel);
        const std::size_t run =
            std::min({frames - done, channel.ringCount, channel.ringFrames - channel.ringStart});
        std::copy_n(channel.ring.data() + 2 * channel.ringStart, 2 * run, out + 2 * done);
        channel.ringStart = (channel.ringStart + run) % channel.ringFrames;
        channel.ringCount -= run;
        done += run;
    }
}

// Applies the start ramp of a channel that has just begun to play.
void FadeIn(Channel& channel, float* frames, std::size_t count) {
    const int ramp = S().rampFrames;
    for (std::size_t i = 0; i < count && channel.fadeIn < ramp; ++i) {
        const float g = static_cast<float>(channel.fadeIn + 1) / static_cast<float>(ramp + 1);
        frames[2 * i] *= g;
        frames[2 * i + 1] *= g;
        ++channel.fadeIn;
    }
}

// Hands a stopping channel's next few milliseconds, ramped down to nothing, to the mix. Returns whether
// anything audible was left to ramp.
bool Release(Channel& channel) {
    Sound& s = S();
    if (!channel.playing || !s.started) return false;
    const auto ramp = static_cast<std::size_t>(s.rampFrames);
    std::vector<float> tail(2 * ramp);
    Pull(channel, tail.data(), ramp);
    FadeIn(channel, tail.data(), ramp);
    bool audible = false;
    for (std::size_t i = 0; i < ramp; ++i) {
        const float g = static_cast<float>(ramp - i) / static_cast<float>(ramp + 1);
        const std::size_t at = (s.releasePos + i) % ramp;
        s.release[2 * at] += tail[2 * i] * g;
        s.release[2 * at + 1] += tail[2 * i + 1] * g;
        audible = audible || tail[2 * i] != 0.0f || tail[2 * i + 1] != 0.0f;
    }
    s.releaseLeft = s.rampFrames;
    channel.playing = false;
    return audible;
}

// Clamped, then rounded half away from zero: plain arithmetic the compiler keeps inline, the same on every
// machine.
std::int16_t ToSample(float value) {
    const float scaled = std::clamp(value, -1.0f, 1.0f) * 32767.0f;
    return static_cast<std::int16_t>(scaled + (scaled < 0.0f ? -0.5f : 0.5f));
}

void Render(std::int16_t* out, int frames, void*) {
    Sound& s = S();
    bool feederWanted = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.open || !s.started || frames <= 0) {
            std::fill(out, out + 2 * std::max(frames, 0), std::int16_t{0});
            return;
        }
        auto left = static_cast<std::size_t>(frames);
        while (left > 0) {
            const std::size_t n = std::min(left, kBlockFrames);
            std::fill(s.mix.begin(), s.mix.begin() + static_cast<std::ptrdiff_t>(2 * n), 0.0f);
            for (auto& channel : s.channels) {
                if (!channel->playing) continue;
                Pull(*channel, s.part.data(), n);
                FadeIn(*channel, s.part.data(), n);
                for (std::size_t i = 0; i < 2 * n; ++i) s.mix[i] += s.part[i];
            }
            for (std::size_t i = 0; i < n && s.releaseLeft > 0; ++i, --s.releaseLeft) {
                s.mix[2 * i] += s.release[2 * s.releasePos];
                s.mix[2 * i + 1] += s.release[2 * s.releasePos + 1];
                s.release[2 * s.releasePos] = s.release[2 * s.releasePos + 1] = 0.0f;
                s.releasePos = (s.releasePos + 1) % static_cast<std::size_t>(s.rampFrames);
            }
            for (std::size_t i = 0; i < n; ++i) {
                if (s.gainLeft > 0) s.gain = --s.gainLeft == 0 ? s.gainTarget : s.gain + s.gainStep;
                out[2 * i] = ToSample(s.mix[2 * i] * s.gain);
                out[2 * i + 1] = ToSample(s.mix[2 * i + 1] * s.gain);
            }
            out += 2 * n;
            left -= n;
        }
        // The feeder looks in on its own every quarter buffer; it is woken early only when a ring runs low,
        // which spares a thread switch on most pulls.
        const auto low = static_cast<std::size_t>(static_cast<double>(s.bufferSeconds) * s.rate / 2);
        for (const auto& channel : s.channels)
            feederWanted = feederWanted || (channel->playing && !channel->ended && channel->ringCount < low);
    }
    if (feederWanted) s.wake.notify_one();
}

// Keeps every playing channel's ring topped up to the buffer length, a block at a time so that the device's
// thread never waits for more than one block's decoding.
void Feed() {
    Sound& s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!s.feederStop) {
        const auto target = static_cast<std::size_t>(static_cast<double>(s.bufferSeconds) * s.rate);
        bool more = false;
        for (auto& channel : s.channels) {
            Channel& c = *channel;
            const std::size_t want = std::min(target, c.ringFrames - kBlockFrames);
            if (!c.playing || c.ended || c.ringCount >= want) continue;
            DecodeBlock(c);
            more = more || c.ringCount < want;
        }
        if (more) {
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
        } else {
            // A quarter of the buffer between looks: three quarters of it is still there if a look is late.
            const auto period = std::chrono::duration<double>(s.bufferSeconds / 4.0);
            s.wake.wait_for(lock, std::chrono::duration_cast<std::chrono::microseconds>(period));
        }
    }
}

void Configure(openmpt::module& module, DWORD flags) {
    module.set_repeat_count((flags & kMusicLoopForever) ? -1 : 0);
    module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH,
                            (flags & kMusicInterpolate) ? 4 : 2);
    module.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT,
                            (flags & kMusicNarrowStereo) ? 60 : 100);
    module.set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH,
                            (flags & kMusicSoftNoteEdges) ? -1 : 0);
    module.set_render_param(openmpt::module::RENDER_MASTERGAIN_MILLIBEL, 0);
    // Settings a newer decoder may not know, or know under a different default: each is tried alone.
    try {
        module.ctl_set_integer("dither", 0);  // the same bytes on every run
    } catch (...) {
    }
    try {
        module.ctl_set_boolean("render.resampler.emulate_amiga", false);  // the interpolation above decides
    } catch (...) {
    }
}

HMUSIC Load(BOOL mem, const void* file, DWORD offset, DWORD length, DWORD flags) {
    Sound& s = S();
    if (!s.open || mem || !file) return 0;
    std::unique_ptr<Channel> channel;
    try {
        const auto found = FindModuleFile(static_cast<const char*>(file));
        if (!found) return 0;
        const auto data = ReadModuleFile(*found, offset, length);
        if (!data || ModuleCutShort(*data)) return 0;
        channel = std::make_unique<Channel>();
        channel->module = std::make_unique<openmpt::module>(data->data(), data->size(), channel->quiet);
        Configure(*channel->module, flags);
        channel->ringFrames =
            kBlockFrames *
            (1 + static_cast<std::size_t>(kMaxBufferSeconds * static_cast<float>(s.rate)) / kBlockFrames);
        channel->ring.assign(2 * channel->ringFrames, 0.0f);
    } catch (...) {
        return 0;  // whatever the file or the decoder threw, the answer is the same: no module
    }

    PlayerLock lock;
    channel->handle = s.nextHandle;
    s.nextHandle = s.nextHandle == 0xFFFFFFFFu ? 1 : s.nextHandle + 1;
    s.channels.push_back(std::move(channel));
    return s.channels.back()->handle;
}

const char* WindowName(HWND window) {
    if (!window) return "null";
    return window == GetDesktopWindow() ? "desktop" : "window";
}

}  // namespace

BOOL BASS_Init(int device, DWORD freq, DWORD flags, HWND window) {
    Sound& s = S();
    BOOL result = FALSE;
    // The flags choose nothing here: the output is always 16-bit stereo at the rate asked for.
    if (!s.open && device == kDefaultDevice && freq >= kMinRate && freq <= kMaxRate) {
        s.rate = static_cast<int>(freq);
        s.rampFrames = std::max(1, s.rate * kRampMs / 1000);
        s.release.assign(2 * static_cast<std::size_t>(s.rampFrames), 0.0f);
        s.releasePos = 0;
        s.releaseLeft = 0;
        s.gain = s.gainTarget = 1.0f;
        s.gainStep = 0.0f;
        s.gainLeft = 0;
        s.started = false;
        s.nextHandle = 1;
        s.mix.assign(2 * kBlockFrames, 0.0f);
        s.part.assign(2 * kBlockFrames, 0.0f);
        s.open = true;
        if (CurrentBackend().Audio().Open(s.rate, &Render, nullptr)) {
            s.feederStop = false;
            try {
                s.feeder = std::thread(Feed);
            } catch (...) {
                // No thread to be had: the mix decodes each block as the device asks for it instead.
            }
            result = TRUE;
        } else {
            s.open = false;
        }
    }
    Trace("BASS_Init(%d, %u, %u, %s) = %d", device, freq, flags, WindowName(window), result);
    return result;
}

BOOL BASS_Start() {
    BOOL result = FALSE;
    if (S().open) {
        PlayerLock lock;
        S().started = true;
        result = TRUE;
    }
    Trace("BASS_Start() = %d", result);
    return result;
}

HMUSIC BASS_MusicLoad(BOOL mem, const void* file, DWORD offset, DWORD length, DWORD flags) {
    const HMUSIC handle = Load(mem, file, offset, length, flags);
    if (mem || !file)
        Trace("BASS_MusicLoad(%d, %p, %u, %u, %u) = %u", mem, file, offset, length, flags, handle);
    else
        Trace("BASS_MusicLoad(%d, \"%s\", %u, %u, %u) = %u", mem, static_cast<const char*>(file), offset,
              length, flags, handle);
    return handle;
}

float BASS_SetBufferLength(float seconds) {
    Sound& s = S();
    float result = 0.0f;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (seconds > 0.0f) s.bufferSeconds = std::clamp(seconds, kMinBufferSeconds, kMaxBufferSeconds);
        result = s.bufferSeconds;
    }
    s.wake.notify_one();
    Trace("BASS_SetBufferLength(%.9g) = %.9g", static_cast<double>(seconds), static_cast<double>(result));
    return result;
}

BOOL BASS_GetInfo(BASS_INFO* info) {
    BOOL result = FALSE;
    if (info && info->size >= sizeof(BASS_INFO) && S().open) {
        info->latency = CurrentBackend().Audio().LatencyMs();
        result = TRUE;
    }
    Trace("BASS_GetInfo(%u) = %d", info ? info->size : 0u, result);
    return result;
}

BOOL BASS_MusicPlay(HMUSIC handle) {
    BOOL result = FALSE;
    if (S().open) {
        PlayerLock lock;
        if (Channel* channel = Find(handle)) {
            if (!channel->playing) {
                channel->playing = true;
                channel->fadeIn = 0;
            }
            result = TRUE;
        }
    }
    S().wake.notify_one();
    Trace("BASS_MusicPlay(%u) = %d", handle, result);
    return result;
}

BOOL BASS_MusicFree(HMUSIC handle) {
    Sound& s = S();
    std::unique_ptr<Channel> freed;
    if (s.open) {
        PlayerLock lock;
        auto it = std::find_if(s.channels.begin(), s.channels.end(),
                               [&](const auto& channel) { return handle != 0 && channel->handle == handle; });
        if (it != s.channels.end()) {
            Release(**it);
            freed = std::move(*it);
            s.channels.erase(it);
        }
    }
    const BOOL result = freed ? TRUE : FALSE;
    freed.reset();  // the decoder is taken apart outside the locks
    Trace("BASS_MusicFree(%u) = %d", handle, result);
    return result;
}

BOOL BASS_SetVolume(DWORD volume) {
    Sound& s = S();
    BOOL result = FALSE;
    if (s.open && volume <= kMaxVolume) {
        PlayerLock lock;
        s.gainTarget = VolumeGain(volume);
        s.gainLeft = s.rampFrames;
        s.gainStep = (s.gainTarget - s.gain) / static_cast<float>(s.rampFrames);
        result = TRUE;
    }
    Trace("BASS_SetVolume(%u) = %d", volume, result);
    return result;
}

BOOL BASS_Free() {
    Sound& s = S();
    if (!s.open) {
        Trace("BASS_Free() = 0");
        return FALSE;
    }
    std::vector<std::unique_ptr<Channel>> freed;
    bool audible = false;
    {
        PlayerLock lock;
        for (auto& channel : s.channels) audible = Release(*channel) || audible;
        audible = audible && s.gainTarget > 0.0f;
        freed = std::move(s.channels);
        s.channels.clear();
    }
    // Let the device play the ramps out before it closes, so the music ends without a click.
    if (audible) Sleep(static_cast<DWORD>(kRampMs + 1) + CurrentBackend().Audio().LatencyMs());
    CurrentBackend().Audio().Close();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.feederStop = true;
        s.open = false;
        s.started = false;
        s.bufferSeconds = kDefaultBufferSeconds;
    }
    s.wake.notify_one();
    if (s.feeder.joinable()) s.feeder.join();
    freed.clear();
    Trace("BASS_Free() = 1");
    return TRUE;
}
