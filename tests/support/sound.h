// Owns what the sound tests share: a small module of our own written at test time, a scratch directory,
// the headless audio collected as it is rendered, and measures of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sound_test {

inline constexpr int kRate = 44100;
inline constexpr std::uint32_t kLoadFlags = 277;
// The layer's ramp: 5 ms at 44100 Hz.
inline constexpr std::size_t kRampFrames = 220;

// A four-channel module of one smooth looped wave, playing a few notes; `tune` picks the notes. One pass is
// 64 rows at speed 3: 3.84 s. Smooth on purpose, so that a cut in the output stands out from the music.
std::vector<std::uint8_t> FixtureModule(int tune = 0);
// Where the fixture's sample data begins, for cutting it mid-sample.
std::size_t FixtureSampleOffset();
inline constexpr double kFixtureSeconds = 3.84;

void WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

// A fresh folder of the test process's scratch folder (support/command.h), removed with the object.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string& name);
    ~ScratchDir();
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Makes `dir` the working directory until the object goes.
class WorkingDir {
  public:
    explicit WorkingDir(const std::filesystem::path& dir);
    ~WorkingDir();

  private:
    std::filesystem::path old_;
};

// Interleaved stereo; the headless backend's audio, gathered from the moment Listen is called.
using Samples = std::vector<std::int16_t>;
Samples& Listen();
// Lets `ms` of virtual time pass, so the headless output renders that much.
void Play(std::uint32_t ms);

inline std::size_t Frames(const Samples& s) {
    return s.size() / 2;
}
// Largest difference between neighbouring samples of one channel over frames [from, to).
int LargestJump(const Samples& s, std::size_t from, std::size_t to);
int Peak(const Samples& s, std::size_t from, std::size_t to);
double Rms(const Samples& s, std::size_t from, std::size_t to);

// The module rendered by libopenmpt alone with the player's settings, converted as the layer converts, at
// an output gain as the layer applies it.
Samples DirectRender(const std::vector<std::uint8_t>& module, std::size_t frames, float gain = 1.0f);

// The samples of a 16-bit stereo WAV file.
Samples ReadWav(const std::filesystem::path& file);

}  // namespace sound_test
