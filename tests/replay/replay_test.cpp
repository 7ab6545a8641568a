// Pins whole runs: each key script, played through lumetra-capture on virtual time, gives a state log and a
// hash of every presented frame that must match the committed expected file. On a mismatch the frames that
// differ are written beside the expected file for a look; LUMETRA_UPDATE_REPLAYS=1 rewrites the expected
// files instead.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"

namespace fs = std::filesystem;

namespace {

struct Replay {
    const char* name;
    const char* seconds;
    const char* keys;  // empty: no keys
};

void PrintTo(const Replay& replay, std::ostream* out) {
    *out << replay.name;
}

// Palette indices and palette of a PNG, hashed together (FNV-1a, 64 bits); empty when it cannot be read.
std::string FrameHash(const fs::path& file) {
    FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) return "";
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(in);
        return "";
    }
    png_init_io(png, in);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    std::uint64_t hash = 14695981039346656037ull;
    auto add = [&hash](const std::uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    };
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    png_bytepp rows = png_get_rows(png, info);
    for (png_uint_32 y = 0; y < height; ++y) add(rows[y], png_get_rowbytes(png, info));
    png_colorp palette = nullptr;
    int colours = 0;
    if (png_get_PLTE(png, info, &palette, &colours))
        add(reinterpret_cast<const std::uint8_t*>(palette), static_cast<std::size_t>(colours) * 3);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
    char text[40];
    std::snprintf(text, sizeof text, "%ux%u:%016llx", width, height, static_cast<unsigned long long>(hash));
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class ReplayTest : public ::testing::TestWithParam<Replay> {};

TEST_P(ReplayTest, MatchesTheExpectedStateAndFrames) {
    const Replay replay = GetParam();
    const fs::path work = testing_support::ScratchFolder(replay.name);
    std::vector<std::string> arguments = {
        "--seconds", replay.seconds, "--log", (work / "log.tsv").string(), "--png", (work / "png").string()};
    if (*replay.keys) arguments.insert(arguments.end(), {"--keys", replay.keys});
    const testing_support::Ran run = testing_support::RunCapture(arguments);
    ASSERT_EQ(run.status, 0) << run;

    // The log's rows, each with the hash of its frame.
    const std::vector<std::string> log = Lines(ReadFile(work / "log.tsv"));
    ASSERT_GT(log.size(), 1u);
    std::string actual = log[0] + "\tframe_hash\n";
    for (std::size_t row = 1; row < log.size(); ++row) {
        char name[32];
        std::snprintf(name, sizeof name, "%06zu.png", row - 1);
        const std::string hash = FrameHash(work / "png" / name);
        ASSERT_FALSE(hash.empty()) << "no frame " << name;
        actual += log[row] + "\t" + hash + "\n";
    }

    const fs::path expectedFile =
        fs::path(LUMETRA_SOURCE_DIR) / "tests" / "replay" / "expected" / (std::string(replay.name) + ".tsv");
    const fs::path lookDir = expectedFile.parent_path() / (std::string(replay.name) + ".actual");
    const char* update = std::getenv("LUMETRA_UPDATE_REPLAYS");
    if (update && std::string(update) == "1") {
        std::ofstream(expectedFile, std::ios::binary) << actual;
        fs::remove_all(lookDir);
        return;
    }

    ASSERT_TRUE(fs::exists(expectedFile))
        << expectedFile << " is missing; LUMETRA_UPDATE_REPLAYS=1 writes it";
    const std::vector<std::string> want = Lines(ReadFile(expectedFile));
    const std::vector<std::string> got = Lines(actual);
    fs::remove_all(lookDir);
    std::size_t firstDiff = 0;
    int written = 0;
    bool same = want.size() == got.size();
    for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        const bool differs = i >= want.size() || i >= got.size() || want[i] != got[i];
        if (!differs) continue;
        if (same || firstDiff == 0) firstDiff = i;
        same = false;
        // The first few differing frames, for a look beside the expected file.
        if (i >= 1 && i < got.size() && written < 12) {
            char name[32];
            std::snprintf(name, sizeof name, "%06zu.png", i - 1);
            fs::create_directories(lookDir);
            fs::copy_file(work / "png" / name, lookDir / name, fs::copy_options::overwrite_existing);
            ++written;
        }
    }
    if (!same) {
        FAIL() << replay.name << ": differs from " << expectedFile << " first at line " << firstDiff + 1
               << "\n  expected: " << (firstDiff < want.size() ? want[firstDiff] : "(nothing)")
               << "\n  actual:   " << (firstDiff < got.size() ? got[firstDiff] : "(nothing)")
               << "\n  lines: expected " << want.size() << ", actual " << got.size() << "; frames written to "
               << lookDir;
    }
}

// Frames come 16 or 17 ms apart on virtual time, so key times here fall between frames on purpose only where
// said.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ReplayTest,
    ::testing::Values(
        // Two seconds of opening curtain and a second of the running scene.
        Replay{"startup", "3", ""},
        // Held Down steps again after each wait; Space plays the selection; Up, Left held, Right; a 4 ms tap
        // between the frames at 3900 and 3916 ms that must leave no trace; a second switch.
        Replay{"navigation", "4.5",
               "1800+500:down,2600:space,2900:up,3150+300:left,3600:right,3905+4:down,4100:space"},
        // Escape while the curtain is still opening: the bands start from the width it reached.
        Replay{"escape_opening", "4", "600:escape"},
        // Escape after running a while: bands from 0, the fade and the farewell line, to the end.
        Replay{"escape_running", "8", "2600:escape"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
