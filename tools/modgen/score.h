// Owns the score language: a song written as text (samples, named phrases, patterns of four channel
// lines, an order list and a loop point) compiled into a module.
#pragma once

#include <string>

#include "module.h"

namespace modgen {

struct ScoreSummary {
    double loopSeconds = 0.0;    // one pass through the order list at the written speed and tempo
    double repeatSeconds = 0.0;  // from the loop position to the end: what plays on every later pass
    int patterns = 0;
    int orders = 0;
};

// Compiles `text` (read from `fileName`, used in messages). On failure returns false with `error` as
// "file:line: message".
bool CompileScore(const std::string& fileName, const std::string& text, Module& module, ScoreSummary& summary,
                  std::string& error);

}  // namespace modgen
