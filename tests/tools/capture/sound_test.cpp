// Owns the whole program's sound as lumetra-capture records it: the start-up module heard from the first
// sample, exactly as the decoder renders it, and the exit status when it cannot be had.
#include "support/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"

using namespace sound_test;
using testing_support::Ran;
using testing_support::RunCapture;
namespace fs = std::filesystem;

namespace {

TEST(CaptureSound, TheStartUpModuleIsHeardExactlyAsTheDecoderRendersIt) {
    ScratchDir dir("capture");
    const auto module = FixtureModule(0);
    WriteBytes(dir.path() / "mods/river.mod", module);
    const fs::path wav = dir.path() / "out.wav";
    const Ran run = RunCapture({"--seconds", "3", "--wav", wav.string()}, dir.path());
    ASSERT_EQ(run.status, 0) << run;

    const Samples heard = ReadWav(wav);
    ASSERT_GT(Frames(heard), static_cast<std::size_t>(2 * kRate));
    EXPECT_GT(Rms(heard, 0, Frames(heard)), 1000.0) << "not silent";
    // The device opens as the module starts, so the recording and a direct render line up from the first
    // sample; only the start ramp and the closing ramp are ours.
    const std::size_t end = Frames(heard) - 2 * kRampFrames;
    const Samples direct = DirectRender(module, end);
    int worst = 0;
    for (std::size_t i = 2 * kRampFrames; i < 2 * end; ++i)
        worst = std::max(worst, std::abs(heard[i] - direct[i]));
    EXPECT_EQ(worst, 0);
    EXPECT_EQ(heard[heard.size() - 1], 0) << "the music is ramped out before the program ends";
}

// Rows of the state log, by column name.
std::vector<std::map<std::string, double>> ReadLog(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> names;
    std::istringstream header(line);
    for (std::string name; std::getline(header, name, '\t');) names.push_back(name);
    std::vector<std::map<std::string, double>> rows;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::map<std::string, double> row;
        std::string field;
        for (std::size_t i = 0; i < names.size() && std::getline(fields, field, '\t'); ++i)
            row[names[i]] = std::atof(field.c_str());
        rows.push_back(row);
    }
    return rows;
}

// Down and Space switch to the second track, Escape closes: the switch is clean and restarts the new
// module from its beginning, and the closing fade and the end are clean too.
TEST(CaptureSound, AKeyedSwitchAndTheClosingAreHeardWithoutAClick) {
    ScratchDir dir("capture-keys");
    WriteBytes(dir.path() / "mods/river.mod", FixtureModule(0));
    const auto second = FixtureModule(1);
    WriteBytes(dir.path() / "mods/starhome.mod", second);
    const fs::path wav = dir.path() / "out.wav";
    const fs::path log = dir.path() / "log.tsv";
    const Ran run = RunCapture({"--seconds", "8", "--keys", "1000:down,1600:space,3000:escape", "--wav",
                                wav.string(), "--log", log.string()},
                               dir.path());
    ASSERT_EQ(run.status, 0) << run;
    const Samples heard = ReadWav(wav);
    const auto rows = ReadLog(log);
    ASSERT_FALSE(rows.empty());

    double switchMs = -1;
    for (const auto& row : rows)
        if (switchMs < 0 && row.at("playing") == 1) switchMs = row.at("time_ms");
    ASSERT_GT(switchMs, 1500) << "the second track never started";
    const auto expected = static_cast<std::size_t>(switchMs * kRate / 1000);
    const int own = LargestJump(heard, kRampFrames, expected - kRate / 10);

    // The new module, from its first sample: found within a frame of where the log puts the switch.
    const Samples direct = DirectRender(second, static_cast<std::size_t>(kFixtureSeconds * kRate));
    const int ownSecond = LargestJump(direct, kRampFrames, Frames(direct));
    std::size_t at = 0;
    for (std::size_t start = expected - 1000; start < expected + 1000 && !at; ++start)
        if (std::equal(direct.begin() + 2 * kRampFrames, direct.begin() + 2 * 4000,
                       heard.begin() + static_cast<std::ptrdiff_t>(2 * (start + kRampFrames))))
            at = start;
    ASSERT_NE(at, 0u) << "the second module is not heard from its beginning";
    EXPECT_LE(LargestJump(heard, at - 10, at + 4 * kRampFrames), std::max(own, ownSecond)) << "at the switch";

    // The fade has got somewhere by the end, and the end itself is ramped.
    EXPECT_LT(rows.back().at("volume"), 90);
    EXPECT_LE(LargestJump(heard, at + 4 * kRampFrames, Frames(heard)), ownSecond)
        << "through the fade and the end";
    EXPECT_EQ(heard.back(), 0);
}

TEST(CaptureSound, AMissingStartUpModuleEndsTheProgramWithItsMessage) {
    ScratchDir dir("capture-missing");
    const Ran run = RunCapture({"--seconds", "1"}, dir.path());
    EXPECT_EQ(run.status, 1) << run;
    EXPECT_NE(run.err.find("Could not load music"), std::string::npos) << run;
}

}  // namespace
