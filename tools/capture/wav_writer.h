// Owns writing 16-bit stereo PCM to a WAV file as it arrives, with the header completed at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class WavWriter {
  public:
    bool Open(const std::string& path, int rate);
    void Append(const std::int16_t* interleaved, int frames);
    bool Close();
    ~WavWriter();

  private:
    std::FILE* file_ = nullptr;
    int rate_ = 0;
    std::uint64_t frames_ = 0;
};
