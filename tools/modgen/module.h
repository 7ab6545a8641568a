// Owns the in-memory module and its byte layout: a four-channel tracker module with 31 samples and 64-row
// patterns, as every Amiga-style player reads it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace modgen {

inline constexpr int kChannels = 4;
inline constexpr int kRows = 64;
inline constexpr int kMaxSamples = 31;
inline constexpr int kNotes = 36;  // C-1 .. B-3, the three octaves every player knows

struct Cell {
    int note = -1;    // 0..35 from C-1, or -1 for none
    int sample = 0;   // 1..31, or 0 for none
    int effect = -1;  // 12-bit command and parameter, or -1 for none
};

using Row = std::array<Cell, kChannels>;
using Pattern = std::array<Row, kRows>;

struct ModSample {
    std::string name;
    std::vector<std::int8_t> data;
    int volume = 64;
    std::size_t loopStart = 0;   // bytes, even
    std::size_t loopLength = 0;  // bytes, even; 0 = no loop
    std::string origin;          // the recording it was made from, or "" (not written to the file)
};

struct Module {
    std::string title;
    std::vector<ModSample> samples;
    std::vector<Pattern> patterns;
    std::vector<int> order;
};

int AmigaPeriod(int note);
std::vector<std::uint8_t> Serialize(const Module& module);

}  // namespace modgen
