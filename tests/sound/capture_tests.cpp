// Owns the whole program's sound as lumetra-capture records it: the start-up module heard from the first
// sample, exactly as the decoder renders it, and the exit status when it cannot be had.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "sound_support.h"

using namespace sound_test;
namespace fs = std::filesystem;

namespace {

const fs::path kCapture = fs::path(LUMETRA_BINARY_DIR) / "lumetra-capture";

struct CaptureRun {
    int status;
    std::string errors;
};

CaptureRun Capture(const fs::path& dir, const std::string& arguments) {
    const fs::path errors = dir / "stderr.txt";
    const std::string command = "'" + kCapture.string() + "' --dir '" + dir.string() + "' " + arguments +
                                " 2> '" + errors.string() + "' > /dev/null";
    const int raw = std::system(command.c_str());
    std::ifstream in(errors);
    std::stringstream text;
    text << in.rdbuf();
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text.str()};
}

TEST(CaptureSound, TheStartUpModuleIsHeardExactlyAsTheDecoderRendersIt) {
    ScratchDir dir("capture");
    const auto module = FixtureModule(0);
    WriteBytes(dir.path() / "mods/river.mod", module);
    const fs::path wav = dir.path() / "out.wav";
    const CaptureRun run = Capture(dir.path(), "--seconds 3 --wav '" + wav.string() + "'");
    ASSERT_EQ(run.status, 0) << run.errors;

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

TEST(CaptureSound, AMissingStartUpModuleEndsTheProgramWithItsMessage) {
    ScratchDir dir("capture-missing");
    const CaptureRun run = Capture(dir.path(), "--seconds 1");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("Could not load music"), std::string::npos) << run.errors;
}

}  // namespace
