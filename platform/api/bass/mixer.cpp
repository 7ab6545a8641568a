// Owns the sound library's mix: modules decoded (platform/module_decoder.h) into rings, ramps, volume and
// conversion.
//
// What a ring holds is exactly what decoding on demand would give, because the decoder is only ever asked
// for whole blocks: the output is the same sample for sample whether or not anything decoded ahead.
#include "platform/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/module_decoder.h"

struct Mixer::Channel {
    HMUSIC handle = 0;
    std::unique_ptr<ModuleDecoder> decoder;  // none for a module still on its way: silence
    std::vector<float> ring;                 // decoded ahead, interleaved stereo
    std::size_t ringFrames = 0;
    std::size_t ringStart = 0;
    std::size_t ringCount = 0;
    int rate = 0;
    bool playing = false;
    bool ended = false;  // a module that does not loop has played to its end
    int fadeIn = 0;      // frames of the start ramp already played
};

void Mixer::ChannelDeleter::operator()(Channel* channel) const {
    delete channel;
}

namespace {

using Channel = Mixer::Channel;

constexpr float kMinBufferSeconds = 0.01f;
constexpr float kMaxBufferSeconds = 2.0f;
constexpr std::size_t kBlockFrames = Mixer::kBlockFrames;

// The volume scale: each step of 1 is 0.6 dB, so 100 steps span 60 dB and a fade of one step per frame
// falls evenly to the ear; 0 is silence.
constexpr double kDbPerVolumeStep = 0.6;
constexpr DWORD kMaxVolume = 100;

float VolumeGain(DWORD volume) {
    if (volume == 0) return 0.0f;
    return static_cast<float>(
        std::pow(10.0, -static_cast<double>(kMaxVolume - volume) * kDbPerVolumeStep / 20.0));
}

// Decodes the next block into the ring, which has room for it.
void DecodeBlock(Channel& channel) {
    float* out = channel.ring.data() + 2 * ((channel.ringStart + channel.ringCount) % channel.ringFrames);
    std::size_t done = 0;
    if (!channel.decoder) channel.ended = true;
    if (!channel.ended) {
        try {
            while (done < kBlockFrames) {
                const std::size_t got =
                    channel.decoder->Read(channel.rate, kBlockFrames - done, out + 2 * done);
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

// The channel's next `frames` frames: what was decoded ahead, and more decoded now if that ran out. True
// when any had to be decoded now.
bool Pull(Channel& channel, float* out, std::size_t frames) {
    bool decodedNow = false;
    std::size_t done = 0;
    while (done < frames) {
        if (channel.ringCount == 0) {
            // An empty ring starts over at its beginning, so a mix that decodes as it plays (nothing ahead)
            // keeps writing and reading the same few kilobytes instead of walking through the whole ring.
            channel.ringStart = 0;
            DecodeBlock(channel);
            decodedNow = true;
        }
        const std::size_t run =
            std::min({frames - done, channel.ringCount, channel.ringFrames - channel.ringStart});
        std::copy_n(channel.ring.data() + 2 * channel.ringStart, 2 * run, out + 2 * done);
        channel.ringStart = (channel.ringStart + run) % channel.ringFrames;
        channel.ringCount -= run;
        done += run;
    }
    return decodedNow;
}

// Applies the start ramp of a channel that has just begun to play.
void FadeIn(Channel& channel, int ramp, float* frames, std::size_t count) {
    for (std::size_t i = 0; i < count && channel.fadeIn < ramp; ++i) {
        const float g = static_cast<float>(channel.fadeIn + 1) / static_cast<float>(ramp + 1);
        frames[2 * i] *= g;
        frames[2 * i + 1] *= g;
        ++channel.fadeIn;
    }
}

// Clamped, then rounded half away from zero: plain arithmetic the compiler keeps inline, the same on every
// machine.
std::int16_t ToSample(float value) {
    const float scaled = std::min(std::max(value, -1.0f), 1.0f) * 32767.0f;
    return static_cast<std::int16_t>(scaled + std::copysign(0.5f, scaled));
}

using Floats4 = float __attribute__((vector_size(16)));
using Ints4 = std::int32_t __attribute__((vector_size(16)));
using Shorts4 = std::int16_t __attribute__((vector_size(8)));

Floats4 Choose(Ints4 mask, Floats4 yes, Floats4 no) {
    return reinterpret_cast<Floats4>((mask & reinterpret_cast<Ints4>(yes)) |
                                     (~mask & reinterpret_cast<Ints4>(no)));
}

// Samples at one gain (a gain of 1 leaves every value as it is), four at a time: ToSample step for step, the
// same comparisons for the clamp, the sign bit copied onto the half, the conversion cutting toward zero.
void Convert(const float* mix, float gain, std::int16_t* out, std::size_t count) {
    const Floats4 gains = Floats4{} + gain;
    const Floats4 low = Floats4{} - 1.0f;
    const Floats4 high = Floats4{} + 1.0f;
    const Floats4 full = Floats4{} + 32767.0f;
    const Ints4 half = reinterpret_cast<Ints4>(Floats4{} + 0.5f);
    const Ints4 sign = Ints4{} + static_cast<std::int32_t>(0x80000000u);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Floats4 v;
        std::memcpy(&v, mix + i, sizeof v);
        v *= gains;
        v = Choose(v < low, low, v);
        v = Choose(high < v, high, v);
        v *= full;
        v += reinterpret_cast<Floats4>((reinterpret_cast<Ints4>(v) & sign) | half);
        const Shorts4 samples = __builtin_convertvector(__builtin_convertvector(v, Ints4), Shorts4);
        std::memcpy(out + i, &samples, sizeof samples);
    }
    for (; i < count; ++i) out[i] = ToSample(mix[i] * gain);
}

}  // namespace

Mixer::Mixer(int rate)
    : rate_(rate),
      rampFrames_(std::max(1, rate * kRampMs / 1000)),
      release_(2 * static_cast<std::size_t>(rampFrames_), 0.0f),
      mix_(2 * kBlockFrames, 0.0f),
      part_(2 * kBlockFrames, 0.0f) {}

Mixer::~Mixer() = default;

Mixer::ChannelPtr Mixer::Decode(int rate, const std::vector<std::byte>& file, DWORD flags, bool quick) {
    // (Asked outside any handler: the browser's decoder waits for its answer.)
    std::unique_ptr<ModuleDecoder> decoder = OpenModuleDecoder(file, flags, quick);
    if (!decoder) return nullptr;
    ChannelPtr channel = Awaited(rate);
    if (channel) channel->decoder = std::move(decoder);
    return channel;
}

Mixer::ChannelPtr Mixer::Awaited(int rate) {
    try {
        ChannelPtr channel(new Channel);
        channel->rate = rate;
        // Room for the longest buffer the library allows, so a longer buffer never has to move a ring.
        channel->ringFrames =
            kBlockFrames *
            (1 + static_cast<std::size_t>(kMaxBufferSeconds * static_cast<float>(rate)) / kBlockFrames);
        channel->ring.assign(2 * channel->ringFrames, 0.0f);
        return channel;
    } catch (...) {
        return nullptr;  // no room: no module
    }
}

double Mixer::FirstPassSeconds(const Channel& channel) {
    return channel.decoder ? channel.decoder->FirstPassSeconds() : 0.0;
}

HMUSIC Mixer::Add(ChannelPtr channel) {
    if (!channel) return 0;
    channel->handle = nextHandle_;
    nextHandle_ = nextHandle_ == 0xFFFFFFFFu ? 1 : nextHandle_ + 1;
    channels_.push_back(std::move(channel));
    return channels_.back()->handle;
}

Mixer::Channel* Mixer::Find(HMUSIC handle) {
    if (handle == 0) return nullptr;
    for (auto& channel : channels_)
        if (channel->handle == handle) return channel.get();
    return nullptr;
}

bool Mixer::Play(HMUSIC handle) {
    Channel* channel = Find(handle);
    if (!channel) return false;
    if (!channel->playing) {
        channel->playing = true;
        channel->fadeIn = 0;
    }
    return true;
}

// Hands a stopping channel's next few milliseconds, ramped down to nothing, to the mix. Returns whether
// anything audible was left to ramp.
bool Mixer::Release(Channel& channel) {
    if (!channel.playing || !started_) return false;
    const auto ramp = static_cast<std::size_t>(rampFrames_);
    std::vector<float> tail(2 * ramp);
    Pull(channel, tail.data(), ramp);
    FadeIn(channel, rampFrames_, tail.data(), ramp);
    bool audible = false;
    for (std::size_t i = 0; i < ramp; ++i) {
        const float g = static_cast<float>(ramp - i) / static_cast<float>(ramp + 1);
        const std::size_t at = (releasePos_ + i) % ramp;
        release_[2 * at] += tail[2 * i] * g;
        release_[2 * at + 1] += tail[2 * i + 1] * g;
        audible = audible || tail[2 * i] != 0.0f || tail[2 * i + 1] != 0.0f;
    }
    releaseLeft_ = rampFrames_;
    channel.playing = false;
    return audible;
}

Mixer::ChannelPtr Mixer::Remove(HMUSIC handle) {
    auto it = std::find_if(channels_.begin(), channels_.end(), [&](const ChannelPtr& channel) {
        return handle != 0 && channel->handle == handle;
    });
    if (it == channels_.end()) return nullptr;
    Release(**it);
    ChannelPtr removed = std::move(*it);
    channels_.erase(it);
    return removed;
}

bool Mixer::RemoveAll(std::vector<ChannelPtr>& removed) {
    bool audible = false;
    for (auto& channel : channels_) audible = Release(*channel) || audible;
    for (auto& channel : channels_) removed.push_back(std::move(channel));
    channels_.clear();
    return audible && gainTarget_ > 0.0f;
}

void Mixer::Start() {
    started_ = true;
}

bool Mixer::SetVolume(DWORD volume) {
    if (volume > kMaxVolume) return false;
    gainTarget_ = VolumeGain(volume);
    gainLeft_ = rampFrames_;
    gainStep_ = (gainTarget_ - gain_) / static_cast<float>(rampFrames_);
    return true;
}

float Mixer::BufferLengthWithin(float seconds) {
    return std::clamp(seconds, kMinBufferSeconds, kMaxBufferSeconds);
}

bool Mixer::Render(std::int16_t* out, int frames) {
    if (frames <= 0) return false;
    if (!started_) {
        std::fill(out, out + 2 * frames, std::int16_t{0});
        return false;
    }
    bool wanted = false;
    auto left = static_cast<std::size_t>(frames);
    while (left > 0) {
        const std::size_t n = std::min(left, kBlockFrames);
        // The first module to be heard is pulled straight into the mix (0 + x is x), the others added to it.
        bool mixed = false;
        for (auto& channel : channels_) {
            if (!channel->playing) continue;
            float* into = mixed ? part_.data() : mix_.data();
            wanted = Pull(*channel, into, n) || wanted;
            FadeIn(*channel, rampFrames_, into, n);
            if (mixed)
                for (std::size_t i = 0; i < 2 * n; ++i) mix_[i] += part_[i];
            mixed = true;
        }
        if (!mixed) std::fill(mix_.begin(), mix_.begin() + static_cast<std::ptrdiff_t>(2 * n), 0.0f);
        for (std::size_t i = 0; i < n && releaseLeft_ > 0; ++i, --releaseLeft_) {
            mix_[2 * i] += release_[2 * releasePos_];
            mix_[2 * i + 1] += release_[2 * releasePos_ + 1];
            release_[2 * releasePos_] = release_[2 * releasePos_ + 1] = 0.0f;
            releasePos_ = (releasePos_ + 1) % static_cast<std::size_t>(rampFrames_);
        }
        // Frame by frame while the volume ramps, then the rest of the block at its one gain.
        std::size_t i = 0;
        for (; i < n && gainLeft_ > 0; ++i) {
            gain_ = --gainLeft_ == 0 ? gainTarget_ : gain_ + gainStep_;
            out[2 * i] = ToSample(mix_[2 * i] * gain_);
            out[2 * i + 1] = ToSample(mix_[2 * i + 1] * gain_);
        }
        Convert(mix_.data() + 2 * i, gain_, out + 2 * i, 2 * (n - i));
        out += 2 * n;
        left -= n;
    }
    // Half the buffer left is the time to look in again, early rather than on the next round.
    const auto low = static_cast<std::size_t>(static_cast<double>(bufferSeconds_) * rate_ / 2);
    for (const auto& channel : channels_)
        wanted = wanted || (channel->playing && !channel->ended && channel->ringCount < low);
    return wanted;
}

void Mixer::Rewind() {
    for (auto& channel : channels_) {
        Channel& c = *channel;
        if (!c.playing) continue;
        if (!c.decoder || !c.decoder->Rewind()) continue;  // left where it is rather than silenced
        c.ringStart = 0;
        c.ringCount = 0;
        c.ended = false;
        c.fadeIn = 0;
    }
}

bool Mixer::DecodeAhead() {
    // One block for the emptiest ring below its target, so no ring waits behind another's top-up.
    const auto target = static_cast<std::size_t>(static_cast<double>(bufferSeconds_) * rate_);
    Channel* neediest = nullptr;
    for (auto& channel : channels_) {
        Channel& c = *channel;
        const std::size_t want = std::min(target, c.ringFrames - kBlockFrames);
        if (!c.playing || c.ended || c.ringCount >= want) continue;
        if (!neediest || c.ringCount < neediest->ringCount) neediest = &c;
    }
    if (!neediest) return false;
    DecodeBlock(*neediest);
    return true;
}
