// Owns the score language: a song written as text (samples, named phrases, patterns of four channel
// lines, an order list and a loop point) compiled into a module.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "module.h"
#include "synth.h"

namespace modgen {

struct ScoreSummary {
    double loopSeconds = 0.0;    // one pass through the order list at the written speed and tempo
    double repeatSeconds = 0.0;  // from the loop position to the end: what plays on every later pass
    int patterns = 0;
    int orders = 0;
};

// A score's text is at most this long; the tool reads no more than one byte past it.
inline constexpr std::size_t kMostScoreBytes = 1 << 20;

// What makes each sample: Synthesize, or something that gives the same results (the score fuzzer keeps the
// samples it has made).
using SampleMaker = std::function<bool(const std::string& kind, const SynthParams& params, SynthSample& out,
                                       std::string& error)>;

// Compiles `text` (read from `fileName`, used in messages). On failure returns false with `error` as
// "file:line: message".
bool CompileScore(const std::string& fileName, const std::string& text, Module& module, ScoreSummary& summary,
                  std::string& error, const SampleMaker& make = Synthesize);

}  // namespace modgen
