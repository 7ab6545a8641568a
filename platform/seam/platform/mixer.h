// Owns the sound library's mix: the loaded modules, each decoded ahead into a ring of its own, their start
// and stop ramps, the output volume and its ramp, and the conversion to 16-bit samples. A plain class with
// no device, no thread and no lock, so it is tested on its own: the sound library's entry points call it
// under the output's lock, and the output pulls it (and, where it has a thread to spare, lets it decode
// ahead) under the same lock.
#pragma once

#ifndef LUMETRA_PLATFORM_SEAM
#error "backend-only header: the program reaches its platform through win32.h, ddraw.h, dinput.h and bass.h"
#endif

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/backend.h"
#include "platform/bass.h"

class Mixer final : public AudioSource {
  public:
    // One loaded module with its decoder and ring; built and taken apart outside the output's lock, since
    // either may take milliseconds.
    struct Channel;
    struct ChannelDeleter {
        void operator()(Channel* channel) const;
    };
    using ChannelPtr = std::unique_ptr<Channel, ChannelDeleter>;

    static constexpr float kDefaultBufferSeconds = 0.1f;
    // Every gain change (volume steps, starts, stops, switches) is spread over this long: too short to hear
    // as a fade, long enough that no step is heard as a click.
    static constexpr int kRampMs = 5;
    // The unit of decoding and of mixing.
    static constexpr std::size_t kBlockFrames = 256;

    explicit Mixer(int rate);
    ~Mixer() override;
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // A module from a file's bytes, set up as the load flags say (BASS_MUSIC_*); null when the decoder
    // refuses the bytes. Touches nothing the mix shares. `quick` skips the decoder's walk through the whole
    // song at load (its length and subsongs, which nothing here asks for): not one sample differs, and a
    // load takes a few milliseconds less, for a mix that loads on the audio thread's deadline.
    static ChannelPtr Decode(int rate, const std::vector<std::byte>& file, DWORD flags, bool quick = false);
    // A module whose file is still on its way (AudioOutput::Awaits): silence, here; the output plays it
    // once it comes.
    static ChannelPtr Awaited(int rate);

    // How long a decoded module's first pass lasts (it may loop after it), in seconds; 0 if not known.
    static double FirstPassSeconds(const Channel& channel);

    // Takes a decoded module into the mix, stopped; its handle.
    HMUSIC Add(ChannelPtr channel);
    // Starts a module, ramping it in; a playing one goes on as it was. False for an unknown handle.
    bool Play(HMUSIC handle);
    // Takes a module out of the mix: a playing one's next few milliseconds are ramped down into the mix so
    // it stops without a click. Null for an unknown handle or 0.
    ChannelPtr Remove(HMUSIC handle);
    // Takes every module out, ramped as Remove does; true when any of them was still to be heard.
    bool RemoveAll(std::vector<ChannelPtr>& removed);

    // Until Start the mix is silence.
    void Start();
    // The output volume, 0..100 (0.6 dB a step, 100 the start level), ramped; false above 100.
    bool SetVolume(DWORD volume);
    // How far ahead each module is decoded, in seconds.
    void SetBufferLength(float seconds) { bufferSeconds_ = BufferLengthWithin(seconds); }
    // A buffer length kept within what the rings hold: 10 ms to 2 s.
    static float BufferLengthWithin(float seconds);
    int Rate() const { return rate_; }

    bool Render(std::int16_t* interleaved, int frames) override;
    bool DecodeAhead() override;
    double LookAheadSeconds() const override { return bufferSeconds_; }
    // Every playing module from its beginning, ramped in; what was decoded ahead is dropped.
    void Rewind() override;

  private:
    Channel* Find(HMUSIC handle);
    bool Release(Channel& channel);

    int rate_;
    int rampFrames_;
    bool started_ = false;
    float bufferSeconds_ = kDefaultBufferSeconds;
    HMUSIC nextHandle_ = 1;
    std::vector<ChannelPtr> channels_;

    // Removed modules' last few milliseconds, already ramped down, summed into a circle of one ramp's length:
    // the mix reads a frame, then clears it.
    std::vector<float> release_;
    std::size_t releasePos_ = 0;
    int releaseLeft_ = 0;

    // The output volume as a gain, moving towards its target one frame at a time.
    float gain_ = 1.0f;
    float gainTarget_ = 1.0f;
    float gainStep_ = 0.0f;
    int gainLeft_ = 0;

    std::vector<float> mix_;
    std::vector<float> part_;
};
