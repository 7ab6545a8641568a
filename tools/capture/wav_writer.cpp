// Owns writing 16-bit stereo PCM to a WAV file as it arrives, with the header completed at the end.
#include "wav_writer.h"

#include <cstring>

namespace {

void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void WriteHeader(std::FILE* file, int rate, std::uint64_t frames) {
    const auto data = static_cast<std::uint32_t>(frames * 4);
    std::uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);  // PCM
    Put16(h + 22, 2);
    Put32(h + 24, static_cast<std::uint32_t>(rate));
    Put32(h + 28, static_cast<std::uint32_t>(rate) * 4);
    Put16(h + 32, 4);
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, data);
    std::fseek(file, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, file);
    std::fseek(file, 0, SEEK_END);
}

}  // namespace

bool WavWriter::Open(const std::string& path, int rate) {
    file_ = std::fopen(path.c_str(), "wb");
    rate_ = rate;
    frames_ = 0;
    if (file_) WriteHeader(file_, rate_, 0);
    return file_ != nullptr;
}

void WavWriter::Append(const std::int16_t* interleaved, int frames) {
    if (!file_ || frames <= 0) return;
    std::uint8_t bytes[4096];
    int done = 0;
    while (done < frames) {
        const int n = frames - done < 1024 ? frames - done : 1024;
        for (int i = 0; i < n * 2; ++i)
            Put16(bytes + 2 * i, static_cast<std::uint16_t>(interleaved[done * 2 + i]));
        std::fwrite(bytes, 1, static_cast<std::size_t>(n) * 4, file_);
        done += n;
    }
    frames_ += static_cast<std::uint64_t>(frames);
}

bool WavWriter::Close() {
    if (!file_) return true;
    WriteHeader(file_, rate_, frames_);
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
}

WavWriter::~WavWriter() {
    Close();
}
