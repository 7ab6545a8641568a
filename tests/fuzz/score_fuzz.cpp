// Fuzzes the score compiler with arbitrary text: it must refuse what it cannot make with "file:line: reason",
// never a fault of its own, or give a module within the format's limits; never crash, hang or run past its
// memory. A sample already made for the same kind and parameters is taken from memory (the synthesiser gives
// the same bytes for the same input), so a seed's recordings are made once and the mutations of its patterns
// run at the parser's speed; every new parameter value still reaches the synthesiser.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "module.h"
#include "score.h"
#include "synth.h"

namespace {

// A result no score may give ends the run, so libFuzzer keeps the input.
void Require(bool holds) {
    if (!holds) std::abort();
}

struct Made {
    bool ok = false;
    modgen::SynthSample sample;
    std::string error;
};

bool Remembered(const std::string& kind, const modgen::SynthParams& params, modgen::SynthSample& out,
                std::string& error) {
    static std::map<std::pair<std::string, modgen::SynthParams>, Made> made;
    auto key = std::make_pair(kind, params);
    auto it = made.find(key);
    if (it == made.end()) {
        if (made.size() >= 256) made.clear();
        Made sample;
        sample.ok = modgen::Synthesize(kind, params, sample.sample, sample.error);
        it = made.emplace(std::move(key), std::move(sample)).first;
    }
    out = it->second.sample;
    error = it->second.error;
    return it->second.ok;
}

// "fuzz.score:LINE: reason", LINE one of the text's lines, the reason one of the compiler's refusals.
void RequireRefusal(const std::string& text, const std::string& error) {
    const std::string file = "fuzz.score:";
    Require(error.compare(0, file.size(), file) == 0);
    std::size_t at = file.size();
    long line = 0;
    while (at < error.size() && error[at] >= '0' && error[at] <= '9' && line < 1000000000)
        line = line * 10 + (error[at++] - '0');
    Require(error.compare(at, 2, ": ") == 0 && error.size() > at + 2);
    Require(line >= 1 && line <= std::count(text.begin(), text.end(), '\n') + 1);
    Require(error.find("cannot compile:") == std::string::npos);
}

// What every player reads: the format's counts, lengths and ranges, and the bytes laid out as they say.
void RequireModule(const modgen::Module& module) {
    Require(module.title.size() <= 20 && module.samples.size() <= 31);
    Require(!module.order.empty() && module.order.size() <= 128 && module.patterns.size() <= 64);
    std::size_t sampleBytes = 0;
    for (const modgen::ModSample& s : module.samples) {
        Require(s.name.size() <= 22 && s.volume >= 0 && s.volume <= 64);
        Require(s.data.size() <= 131070 && s.data.size() % 2 == 0 && s.loopStart % 2 == 0 &&
                s.loopLength % 2 == 0);
        Require(s.loopStart + s.loopLength <= s.data.size());
        sampleBytes += s.data.size();
    }
    for (const int position : module.order)
        Require(position >= 0 && static_cast<std::size_t>(position) < module.patterns.size());
    for (const modgen::Pattern& pattern : module.patterns)
        for (const modgen::Row& row : pattern)
            for (const modgen::Cell& cell : row)
                Require(cell.note >= -1 && cell.note < modgen::kNotes && cell.sample >= 0 &&
                        cell.sample <= static_cast<int>(module.samples.size()) && cell.effect >= -1 &&
                        cell.effect <= 0xFFF);
    Require(modgen::Serialize(module).size() == 1084 + module.patterns.size() * 1024 + sampleBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    modgen::Module module;
    modgen::ScoreSummary summary;
    std::string error;
    if (modgen::CompileScore("fuzz.score", text, module, summary, error, Remembered))
        RequireModule(module);
    else
        RequireRefusal(text, error);
    return 0;
}
