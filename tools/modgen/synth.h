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

// Where a sample's root note sits against A440 equal temperament, in cents. The Amiga period table runs a
// little sharp of equal temperament (by up to 6 cents, about 2 on average over its three octaves), so every
// sample is built 2 cents flat and the notes as played centre on A440.
inline constexpr double kRootCents = -2.0;

struct SynthSample {
    std::vector<std::int8_t> data;  // even length, first two bytes zero
    std::size_t loopStart = 0;      // bytes
    std::size_t loopLength = 0;     // bytes; 0 = plays once
    int rootMidi = 72;              // the score note that sounds at the native rate
    std::string origin;             // a recording it was made from ("" when computed from nothing)
};

using SynthParams = std::map<std::string, double>;

// Returns false and fills `error` for an unknown kind or parameter.
bool Synthesize(const std::string& kind, const SynthParams& params, SynthSample& out, std::string& error);

}  // namespace modgen
