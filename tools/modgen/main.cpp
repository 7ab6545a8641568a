// Owns the modgen command: compiles every *.score file of a folder into a module of the same name.
//
//   modgen SCOREDIR OUTDIR [--origins]     e.g. modgen tools/modgen/scores mods
//
// --origins also prints, for every sample made from a recording, the soundfont sample it came from (what
// LICENSE-CONTENT lists).
// Writes OUTDIR/<name>.mod for each SCOREDIR/<name>.score, in name order, and prints one line per module.
// Output depends on nothing but the scores, so the committed modules can be checked by regenerating them.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "module.h"
#include "score.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const bool origins = argc == 4 && std::string(argv[3]) == "--origins";
    if (argc != 3 && !origins) {
        std::fprintf(stderr, "usage: modgen SCOREDIR OUTDIR [--origins]\n");
        return 2;
    }
    const fs::path scoreDir = argv[1];
    const fs::path outDir = argv[2];
    std::error_code ec;
    std::vector<fs::path> scores;
    for (const auto& entry : fs::directory_iterator(scoreDir, ec))
        if (entry.path().extension() == ".score") scores.push_back(entry.path());
    if (ec || scores.empty()) {
        std::fprintf(stderr, "modgen: no .score files in %s\n", scoreDir.c_str());
        return 1;
    }
    std::sort(scores.begin(), scores.end());
    fs::create_directories(outDir, ec);

    int failures = 0;
    for (const fs::path& path : scores) {
        // One byte past the most a score may hold is enough for the compiler to refuse a longer one.
        std::ifstream in(path, std::ios::binary);
        std::string text(modgen::kMostScoreBytes + 1, '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(in.gcount()));
        modgen::Module module;
        modgen::ScoreSummary summary;
        std::string error;
        if (!modgen::CompileScore(path.filename().string(), text, module, summary, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            ++failures;
            continue;
        }
        const std::vector<std::uint8_t> bytes = modgen::Serialize(module);
        const fs::path target = outDir / (path.stem().string() + ".mod");
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "modgen: cannot write %s\n", target.c_str());
            ++failures;
            continue;
        }
        const int first = static_cast<int>(summary.loopSeconds + 0.5);
        const int again = static_cast<int>(summary.repeatSeconds + 0.5);
        std::printf("%-14s %7zu bytes  %2d patterns  %2d positions  first pass %d:%02d  repeats %d:%02d\n",
                    target.filename().c_str(), bytes.size(), summary.patterns, summary.orders, first / 60,
                    first % 60, again / 60, again % 60);
        if (origins)
            for (const modgen::ModSample& sample : module.samples)
                if (!sample.origin.empty())
                    std::printf("    %-8s %s\n", sample.name.c_str(), sample.origin.c_str());
    }
    return failures ? 1 : 0;
}
