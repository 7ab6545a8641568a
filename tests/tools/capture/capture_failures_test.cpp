// Pins what lumetra-capture says when it cannot do what it was asked: a malformed command line is refused
// with a usage message and status 2, and an output that cannot be written ends the run at the first failed
// write with one message naming the file and the reason, and status 3. Each of these once ran on and exited
// 0: a hex or exponent --seconds, a key held for 0 ms, a stray word read as a missing value, and a WAV, log
// or PNG that was never written.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/command.h"

namespace fs = std::filesystem;
using testing_support::Ran;
using testing_support::RunCapture;

namespace {

int Lines(const std::string& text) {
    int lines = 0;
    for (const char c : text) lines += c == '\n';
    return lines;
}

struct BadUsage {
    const char* name;
    std::vector<std::string> arguments;
    const char* says;
    fs::path dir = LUMETRA_SOURCE_DIR;  // --dir
};

void PrintTo(const BadUsage& usage, std::ostream* out) {
    *out << "--dir " << usage.dir.string();
    for (const std::string& argument : usage.arguments) *out << " '" << argument << "'";
}

class CaptureUsageTest : public ::testing::TestWithParam<BadUsage> {};

TEST_P(CaptureUsageTest, IsRefusedWithAUsageMessageAndStatusTwo) {
    const Ran run = RunCapture(GetParam().arguments, GetParam().dir);
    EXPECT_EQ(run.status, 2) << run;
    EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run;
    EXPECT_NE(run.err.find("usage: lumetra-capture"), std::string::npos) << run;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, CaptureUsageTest,
    ::testing::Values(
        BadUsage{"SecondsWithoutAValue", {"--seconds"}, "missing value after --seconds"},
        BadUsage{"NegativeSeconds", {"--seconds", "-1"}, "--seconds takes a decimal number"},
        BadUsage{"HexSeconds", {"--seconds", "0x3"}, "--seconds takes a decimal number"},
        BadUsage{"ExponentSeconds", {"--seconds", "1e3"}, "--seconds takes a decimal number"},
        BadUsage{"InfiniteSeconds", {"--seconds", "inf"}, "--seconds takes a decimal number"},
        BadUsage{"SpaceBeforeSeconds", {"--seconds", " 3"}, "--seconds takes a decimal number"},
        BadUsage{"MoreThanADay", {"--seconds", "86401"}, "--seconds takes a decimal number"},
        BadUsage{"EveryZero", {"--every", "0"}, "--every takes a whole number"},
        BadUsage{"SpaceBeforeEvery", {"--every", " 5"}, "--every takes a whole number"},
        BadUsage{"HexEvery", {"--every", "0x10"}, "--every takes a whole number"},
        BadUsage{"UnknownKey", {"--keys", "10:jump"}, "unknown key in \"10:jump\""},
        BadUsage{"TimeThatIsNoNumber", {"--keys", "x:down"}, "bad time in key entry"},
        BadUsage{"KeyHeldForNoTime", {"--keys", "5+0:down"}, "holds its key for 0 ms"},
        BadUsage{"NegativeZeroTime", {"--keys", "-0:down"}, "bad time in key entry"},
        BadUsage{"SignedTime", {"--keys", "+5:down"}, "bad time in key entry"},
        BadUsage{"StrayWord", {"stray"}, "unexpected argument \"stray\""},
        BadUsage{"StrayWordAfterAnOption", {"--seconds", "3", "stray"}, "unexpected argument \"stray\""},
        BadUsage{"UnknownOptionWithAValue", {"--frobnicate", "1"}, "unknown option --frobnicate"},
        BadUsage{"UnknownOptionLast", {"--seconds", "3", "--frobnicate"}, "unknown option --frobnicate"},
        BadUsage{"MissingFolder", {}, "cannot enter /nonexistent/lumetra", "/nonexistent/lumetra"},
        // Once an empty name ended the capture with an uncaught exception (status 134).
        BadUsage{"EmptyPngFolder", {"--png", ""}, "--png takes a folder, not an empty name"},
        BadUsage{"EmptyWav", {"--wav", ""}, "--wav takes a file, not an empty name"},
        BadUsage{"EmptyLog", {"--log", ""}, "--log takes a file, not an empty name"},
        BadUsage{"EmptyRgb", {"--rgb", ""}, "--rgb takes a file, not an empty name"},
        BadUsage{"EmptyPcm", {"--pcm", ""}, "--pcm takes a file, not an empty name"},
        // Once both streams went to standard output, their bytes interleaved.
        BadUsage{"BothStreamsToStandardOutput",
                 {"--rgb", "-", "--pcm", "-"},
                 "--rgb and --pcm cannot both be standard output"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(CaptureHelp, PrintsTheUsageOnStandardOutputAndSucceeds) {
    for (const char* asked : {"--help", "-h"}) {
        SCOPED_TRACE(asked);
        const Ran run = testing_support::Run({testing_support::CapturePath(), asked});
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_EQ(run.out.rfind("usage: lumetra-capture", 0), 0u) << run;
        EXPECT_NE(run.out.find("--help"), std::string::npos) << run;
        EXPECT_EQ(run.err, "");
    }
    const Ran full = testing_support::RunShell(testing_support::ShellWord(testing_support::CapturePath()) +
                                               " --help >/dev/full");
    EXPECT_EQ(full.status, 3) << "a usage that could not be written";
}

struct Unwritable {
    const char* name;
    std::vector<std::string> arguments;
    std::string file;  // the file the message must name
    const char* reason;
    bool sizeLimited = false;  // run with a file size limit of 400 blocks and SIGXFSZ ignored
};

void PrintTo(const Unwritable& output, std::ostream* out) {
    *out << output.name;
}

// Where the unwritable outputs are laid out: a folder of the test process's scratch folder.
fs::path Place() {
    return testing_support::ScratchRoot() / "unwritable";
}

class CaptureOutputTest : public ::testing::TestWithParam<Unwritable> {
  protected:
    void SetUp() override {
        testing_support::ScratchFolder("unwritable");
        // A frame's name taken by a directory: root, who may write anywhere, cannot write that file either.
        fs::create_directories(Place() / "pngs" / "000000.png");
        std::ofstream(Place() / "plain-file") << "x";
    }
};

TEST_P(CaptureOutputTest, EndsTheRunAtTheFirstFailedWriteWithStatusThree) {
    const Unwritable& c = GetParam();
    std::vector<std::string> arguments = {"--seconds", "20"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    testing_support::RunOptions options;
    // The disk fills in the middle of the run: the file size limit stands in for it.
    if (c.sizeLimited)
        options.before_start = [] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{400 * 1024, 400 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        };
    const Ran run = RunCapture(arguments, LUMETRA_SOURCE_DIR, options);
    EXPECT_EQ(run.status, 3) << run;
    EXPECT_EQ(run.err, "lumetra-capture: cannot write " + c.file + ": " + c.reason + "\n");
    EXPECT_EQ(Lines(run.err), 1);
}

std::vector<Unwritable> UnwritableOutputs() {
    const fs::path pngs = Place() / "pngs";
    const fs::path notADirectory = Place() / "plain-file";
    const fs::path cut = Place() / "cut.wav";
    return {
        {"WavOnAFullDisk", {"--wav", "/dev/full"}, "/dev/full", "No space left on device"},
        {"LogOnAFullDisk", {"--log", "/dev/full"}, "/dev/full", "No space left on device"},
        {"PngThatCannotBeCreated",
         {"--png", pngs.string()},
         (pngs / "000000.png").string(),
         "Is a directory"},
        {"PngFolderThatIsAFile",
         {"--png", (notADirectory / "frames").string()},
         (notADirectory / "frames").string(),
         "Not a directory"},
        {"WavCutShortMidRun", {"--wav", cut.string()}, cut.string(), "File too large", true},
        {"RgbOnAFullDisk", {"--rgb", "/dev/full"}, "/dev/full", "No space left on device"},
        {"PcmOnAFullDisk", {"--pcm", "/dev/full"}, "/dev/full", "No space left on device"},
        {"RgbInAFolderThatIsAFile",
         {"--rgb", (notADirectory / "v.rgb").string()},
         (notADirectory / "v.rgb").string(),
         "Not a directory"},
    };
}

INSTANTIATE_TEST_SUITE_P(Outputs, CaptureOutputTest, ::testing::ValuesIn(UnwritableOutputs()),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
