// Owns writing 16-bit stereo PCM to a WAV file as it arrives, with the header completed at the end: a plain
// RIFF WAV where the data fits its 32-bit sizes, RF64 (the EBU's 64-bit WAV, which ffmpeg and sox read) for a
// recording that may pass 4 GiB. The file is under its name only once its header is complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "output_file.h"

enum class WavLayout { Riff, Rf64 };

inline constexpr int kWavFrameBytes = 4;  // 16-bit stereo
// The most stereo frames a plain WAV can count: its RIFF size, 36 bytes more than the data, is 32 bits.
inline constexpr std::uint64_t kMaxRiffFrames = (0xFFFFFFFFull - 36) / kWavFrameBytes;

// The layout for a recording of at most `frames` stereo frames.
WavLayout LayoutFor(std::uint64_t frames);
// The header for `frames` stereo frames at `rate` Hz: 44 bytes for RIFF, 80 for RF64 (whose ds64 chunk holds
// the 64-bit sizes). The sample data follows it directly.
std::vector<std::uint8_t> WavHeader(WavLayout layout, int rate, std::uint64_t frames);

class WavWriter {
  public:
    // Opens `path` for a recording of at most `maxFrames` stereo frames at `rate` Hz.
    bool Open(const std::string& path, int rate, std::uint64_t maxFrames);
    // Appends samples; false from the first write that fails, after which nothing more is written.
    bool Append(const std::int16_t* interleaved, int frames);
    // Completes the header, closes the file and puts it under its name; false when any of it failed, and
    // then nothing of it is left. Safe to call twice.
    bool Close();
    // Closes the file without completing it and removes it, after a failure.
    void Abandon();
    // Why the last call that returned false failed.
    const std::string& Error() const { return error_; }

  private:
    bool Fail(const std::string& what);
    OutputFile file_;
    WavLayout layout_ = WavLayout::Riff;
    int rate_ = 0;
    std::uint64_t frames_ = 0;
    bool failed_ = false;
    std::string error_;
};
