// Pins how lumetra-capture ends when asked to from outside: Ctrl+C, SIGTERM or a closed terminal stop a
// long run where it is, with the WAV finished so that a reader finds exactly the samples written, and the
// status a shell gives a command ended by that signal. A stopped capture once left a header saying nothing
// had been recorded.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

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

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sample frames in a WAV file as its size gives them: the bytes after its data chunk's header.
std::uint64_t FramesOnDisk(const fs::path& file) {
    const std::string bytes = ReadAll(file);
    const std::size_t data = bytes.find("data");
    if (data == std::string::npos) return 0;
    return (bytes.size() - (data + 8)) / 4;
}

TEST_P(CaptureStopTest, EndsTheRunWithItsOutputsComplete) {
    const Stop& stop = GetParam();
    const fs::path dir = testing_support::ScratchFolder(stop.name);
    const fs::path wav = dir / "a.wav";
    testing_support::Process capture =
        testing_support::StartCapture({"--seconds", "3600", "--wav", wav.string()});
    // Once the run is well under way (six seconds of sound on disk, under whatever name the WAV has while it
    // is written; it runs far faster than real time), far short of its end. A busy machine only makes the
    // wait longer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto bytes = [&dir] {
        std::uintmax_t size = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
            const std::uintmax_t file = entry.file_size(ec);
            if (!ec) size += file;
        }
        return size;
    };
    while (bytes() < 6u * 44100 * 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    capture.Signal(stop.signal);
    const testing_support::Ran run = capture.Wait();

    ASSERT_EQ(run.signal, 0) << "ended by a signal, its outputs unfinished";
    EXPECT_EQ(run.status, 128 + stop.signal) << run;
    const std::uint64_t frames = FramesOnDisk(wav);
    EXPECT_GT(frames, 44100u * 5) << "the run had not got going";
    EXPECT_LT(frames, 44100ull * 3600) << "the run was not stopped";
    EXPECT_NEAR(testing_support::FirstNumberPrinted("soxi -D " + testing_support::ShellWord(wav.string())),
                static_cast<double>(frames) / 44100, 1.0 / 44100);
}

// An output that is a named pipe nobody reads yet: opening it waits for a reader, and once the signal was
// swallowed there (the open was resumed) and only a second one ended the capture.
struct StopWhileOpening {
    const char* name;
    const char* option;
    int signal;
};

void PrintTo(const StopWhileOpening& stop, std::ostream* out) {
    *out << stop.name;
}

class CaptureStopWhileOpeningTest : public ::testing::TestWithParam<StopWhileOpening> {};

TEST_P(CaptureStopWhileOpeningTest, EndsAtTheFirstSignalWithItsStatus) {
    const StopWhileOpening& stop = GetParam();
    const fs::path pipe = testing_support::ScratchFolder(stop.name) / "stream";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    testing_support::Process capture = testing_support::StartCapture({stop.option, pipe.string()});
    // The open waits for a reader that never comes; the signal must find it there. The kernel names where a
    // process waits: a pipe's open waits for its partner. A slow start (a sanitizer build on a busy machine)
    // only makes the wait longer.
    const fs::path waitsIn = "/proc/" + std::to_string(capture.pid()) + "/wchan";
    const auto opening = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ReadAll(waitsIn) != "wait_for_partner" && std::chrono::steady_clock::now() < opening)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    capture.Signal(stop.signal);
    // Ended, but not yet waited for: a swallowed signal leaves it waiting in the open.
    const auto ended = [&capture] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(capture.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == capture.pid();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended()) << "still waiting for a reader after the signal";
    if (!ended()) capture.Signal(SIGKILL);
    const testing_support::Ran run = capture.Wait();
    EXPECT_EQ(run.signal, 0) << run;
    EXPECT_EQ(run.status, 128 + stop.signal) << run;
    EXPECT_NE(run.err.find("stopped by signal " + std::to_string(stop.signal) + " before the run began"),
              std::string::npos)
        << run;
}

INSTANTIATE_TEST_SUITE_P(Signals, CaptureStopWhileOpeningTest,
                         ::testing::Values(StopWhileOpening{"RgbInterrupted", "--rgb", SIGINT},
                                           StopWhileOpening{"PcmTerminated", "--pcm", SIGTERM},
                                           StopWhileOpening{"LogHungUp", "--log", SIGHUP}),
                         [](const auto& param) { return std::string(param.param.name); });

INSTANTIATE_TEST_SUITE_P(Signals, CaptureStopTest,
                         ::testing::Values(Stop{"Interrupt", SIGINT}, Stop{"Terminate", SIGTERM},
                                           Stop{"HangUp", SIGHUP}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
