// Pins how lumetra-capture ends when asked to from outside: Ctrl+C, SIGTERM or a closed terminal stop a
// long run where it is, with the WAV finished so that a reader finds exactly the samples written, and the
// status a shell gives a command ended by that signal. A stopped capture once left a header saying nothing
// had been recorded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/command.h"

namespace fs = std::filesystem;

namespace {

struct Stop {
    const char* name;
    int signal;
};

void PrintTo(const Stop& stop, std::ostream* out) {
    *out << stop.name;
}

class CaptureStopTest : public ::testing::TestWithParam<Stop> {};

// The sample frames in a WAV file as its size gives them: the bytes after its data chunk's header.
std::uint64_t FramesOnDisk(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t data = text.find("data");
    if (data == std::string::npos) return 0;
    return (bytes.size() - (data + 8)) / 4;
}

TEST_P(CaptureStopTest, EndsTheRunWithItsOutputsComplete) {
    const Stop& stop = GetParam();
    const fs::path wav =
        fs::temp_directory_path() / ("lumetra-stop-" + std::to_string(::getpid()) + "-" + stop.name + ".wav");
    const std::string capture = std::string(LUMETRA_BINARY_DIR) + "/lumetra-capture";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) ::dup2(quiet, STDERR_FILENO);
        ::execl(capture.c_str(), capture.c_str(), "--dir", LUMETRA_SOURCE_DIR, "--seconds", "3600", "--wav",
                wav.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Long enough for the run to be well under way (it runs far faster than real time), far short of its end.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ::kill(child, stop.signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal, its outputs unfinished";
    EXPECT_EQ(WEXITSTATUS(status), 128 + stop.signal);
    const std::uint64_t frames = FramesOnDisk(wav);
    EXPECT_GT(frames, 44100u * 5) << "the run had not got going";
    EXPECT_LT(frames, 44100ull * 3600) << "the run was not stopped";
    EXPECT_NEAR(FirstNumberPrinted("soxi -D '" + wav.string() + "' 2>/dev/null"),
                static_cast<double>(frames) / 44100, 1.0 / 44100);
    fs::remove(wav);
}

INSTANTIATE_TEST_SUITE_P(Signals, CaptureStopTest,
                         ::testing::Values(Stop{"Interrupt", SIGINT}, Stop{"Terminate", SIGTERM},
                                           Stop{"HangUp", SIGHUP}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
