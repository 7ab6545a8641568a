// Owns the instrument synthesiser: every sample in our modules is computed here, bit for bit the same on
// every run, from a kind name and a few numeric parameters written in the score.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace modgen {

// The rate at which a sample plays when the tracker note is C-3 (period 214 on a PAL machine). Every
// sample is computed as if played at this rate, so its pitch and its envelope times are exact there.
inline constexpr double kNativeRate = 7093789.2 / (2.0 * 214.0);

struct SynthSample {
    std::vector<std::int8_t> data;  // even length, first two bytes zero
    std::size_t loopStart = 0;      // bytes
    std::size_t loopLength = 0;     // bytes; 0 = plays once
    int rootMidi = 72;              // the score note that sounds at the native rate
};

using SynthParams = std::map<std::string, double>;

// Returns false and fills `error` for an unknown kind or parameter.
bool Synthesize(const std::string& kind, const SynthParams& params, SynthSample& out, std::string& error);

}  // namespace modgen
