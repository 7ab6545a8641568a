// Pins what lumetra-capture says when it cannot do what it was asked: a malformed command line is refused
// with a usage message and status 2, and an output that cannot be written ends the run at the first failed
// write with one message naming the file and the reason, and status 3. Each of these once ran on and exited
// 0: a hex or exponent --seconds, a key held for 0 ms, a stray word read as a missing value, and a WAV, log
// or PNG that was never written.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct CaptureRun {
    int status = -1;
    std::string errors;
};

// Runs the capture on the repository's modules; `prefix` runs first in the same shell.
CaptureRun Capture(const std::string& arguments, const std::string& prefix = "") {
    const fs::path errors =
        fs::temp_directory_path() / ("lumetra-capture-" + std::to_string(::getpid()) + ".err");
    const std::string command = prefix + "exec '" + LUMETRA_BINARY_DIR + "/lumetra-capture' --dir '" +
                                LUMETRA_SOURCE_DIR + "' " + arguments + " 2>'" + errors.string() +
                                "' >/dev/null";
    const int raw = std::system(command.c_str());
    std::ifstream in(errors);
    std::stringstream text;
    text << in.rdbuf();
    fs::remove(errors);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text.str()};
}

int Lines(const std::string& text) {
    int lines = 0;
    for (const char c : text) lines += c == '\n';
    return lines;
}

struct BadUsage {
    const char* arguments;
    const char* says;
};

void PrintTo(const BadUsage& usage, std::ostream* out) {
    *out << usage.arguments;
}

class CaptureUsageTest : public ::testing::TestWithParam<BadUsage> {};

TEST_P(CaptureUsageTest, IsRefusedWithAUsageMessageAndStatusTwo) {
    const CaptureRun run = Capture(GetParam().arguments);
    EXPECT_EQ(run.status, 2) << run.errors;
    EXPECT_NE(run.errors.find(GetParam().says), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("usage: lumetra-capture"), std::string::npos) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(CommandLines, CaptureUsageTest,
                         ::testing::Values(BadUsage{"--seconds 0x3", "--seconds takes a decimal number"},
                                           BadUsage{"--seconds 1e3", "--seconds takes a decimal number"},
                                           BadUsage{"--seconds inf", "--seconds takes a decimal number"},
                                           BadUsage{"--seconds ' 3'", "--seconds takes a decimal number"},
                                           BadUsage{"--seconds 86401", "--seconds takes a decimal number"},
                                           BadUsage{"--every ' 5'", "--every takes a whole number"},
                                           BadUsage{"--every 0x10", "--every takes a whole number"},
                                           BadUsage{"--keys 5+0:down", "holds its key for 0 ms"},
                                           BadUsage{"--keys -0:down", "bad time in key entry"},
                                           BadUsage{"--keys +5:down", "bad time in key entry"},
                                           BadUsage{"stray", "unexpected argument \"stray\""},
                                           BadUsage{"--seconds 3 stray", "unexpected argument \"stray\""},
                                           BadUsage{"--seconds 3 --frobnicate",
                                                    "unknown option --frobnicate"}),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

struct Unwritable {
    const char* name;
    std::string arguments;
    std::string prefix;  // shell set-up before the run
    std::string file;    // the file the message must name
    const char* reason;
};

void PrintTo(const Unwritable& output, std::ostream* out) {
    *out << output.name;
}

// Where the unwritable outputs are laid out, one place per test process, made and removed by each test.
fs::path ScratchRoot() {
    return fs::temp_directory_path() / ("lumetra-capture-" + std::to_string(::getpid()));
}

class CaptureOutputTest : public ::testing::TestWithParam<Unwritable> {
  protected:
    void SetUp() override {
        // A frame's name taken by a directory: root, who may write anywhere, cannot write that file either.
        fs::create_directories(ScratchRoot() / "pngs" / "000000.png");
        std::ofstream(ScratchRoot() / "plain-file") << "x";
    }
    void TearDown() override { fs::remove_all(ScratchRoot()); }
};

TEST_P(CaptureOutputTest, EndsTheRunAtTheFirstFailedWriteWithStatusThree) {
    const Unwritable& c = GetParam();
    const CaptureRun run = Capture("--seconds 20 " + c.arguments, c.prefix);
    EXPECT_EQ(run.status, 3) << run.errors;
    EXPECT_EQ(run.errors, "lumetra-capture: cannot write " + c.file + ": " + c.reason + "\n");
    EXPECT_EQ(Lines(run.errors), 1);
}

std::vector<Unwritable> UnwritableOutputs() {
    const fs::path pngs = ScratchRoot() / "pngs";
    const fs::path notADirectory = ScratchRoot() / "plain-file";
    const fs::path cut = ScratchRoot() / "cut.wav";
    return {
        {"WavOnAFullDisk", "--wav /dev/full", "", "/dev/full", "No space left on device"},
        {"LogOnAFullDisk", "--log /dev/full", "", "/dev/full", "No space left on device"},
        {"PngThatCannotBeCreated", "--png '" + pngs.string() + "'", "", (pngs / "000000.png").string(),
         "Is a directory"},
        {"PngFolderThatIsAFile", "--png '" + (notADirectory / "frames").string() + "'", "",
         (notADirectory / "frames").string(), "Not a directory"},
        // The disk fills in the middle of the run: the file size limit stands in for it.
        {"WavCutShortMidRun", "--wav '" + cut.string() + "'", "trap '' XFSZ; ulimit -f 400; ", cut.string(),
         "File too large"},
        {"RgbOnAFullDisk", "--rgb /dev/full", "", "/dev/full", "No space left on device"},
        {"PcmOnAFullDisk", "--pcm /dev/full", "", "/dev/full", "No space left on device"},
        {"RgbInAFolderThatIsAFile", "--rgb '" + (notADirectory / "v.rgb").string() + "'", "",
         (notADirectory / "v.rgb").string(), "Not a directory"},
    };
}

INSTANTIATE_TEST_SUITE_P(Outputs, CaptureOutputTest, ::testing::ValuesIn(UnwritableOutputs()),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
