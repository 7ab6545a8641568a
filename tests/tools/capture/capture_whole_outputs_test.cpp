// Pins that whatever ends lumetra-capture, no output is left cut short under the name it was asked for. A
// signal sent to end a process stops the run as Ctrl+C does: status 128 + its number, every output whole up
// to the last frame. SIGKILL, which nothing can answer, leaves each name absent or whole; so does a full
// disk, which also ends the run with status 3 and takes away what was not yet whole. Once SIGQUIT, SIGUSR1,
// SIGUSR2 and SIGALRM killed the capture, leaving a WAV header that said 0 frames over seconds of samples, an
// RGB stream ending part-way through a frame, a cut PNG and a cut log line; SIGKILL and a full disk left the
// same.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/command.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kRgbFrameBytes = 320 * 240 * 3;
constexpr int kRate = 44100;
const char* const kLogHeader = "frame\ttime_ms\tphase\tcurtain\tselected\tplaying\tspeed\tvolume";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint64_t Little(const std::string& bytes, std::size_t at, int size) {
    std::uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = v << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

// What a reader would find wrong with each kind of output; empty when the file is whole.
std::string WavFault(const std::string& bytes, std::uint64_t& frames) {
    if (bytes.size() < 44) return "shorter than a WAV header";
    if (bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") != 0 ||
        bytes.compare(36, 4, "data") != 0)
        return "not a plain WAV";
    if (Little(bytes, 22, 2) != 2 || Little(bytes, 24, 4) != kRate || Little(bytes, 34, 2) != 16)
        return "not 16-bit stereo at 44.1 kHz";
    if (Little(bytes, 4, 4) != bytes.size() - 8) return "its RIFF size is not its length";
    const std::uint64_t data = Little(bytes, 40, 4);
    if (data != bytes.size() - 44)
        return "its header says " + std::to_string(data) + " bytes of samples over " +
               std::to_string(bytes.size() - 44);
    frames = data / 4;
    return data % 4 == 0 ? "" : "part of a sample frame";
}

std::string LogFault(const std::string& text, int& rows) {
    if (text.empty() || text.back() != '\n') return "its last line is cut";
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    if (line != kLogHeader) return "no header line";
    rows = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<long> values;
        for (long v = 0; fields >> v;) values.push_back(v);
        if (values.size() != 8 || !fields.eof() || values[0] != rows)
            return "row " + std::to_string(rows) + " is \"" + line + "\"";
        ++rows;
    }
    return "";
}

std::string PngFault(const fs::path& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return png.message;
    png.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(png));
    const bool read = png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr) != 0;
    if (!read) return png.message;
    return png.width == 320 && png.height == 240 ? "" : "not 320x240";
}

// What a run left in its folder, every file under an output's name judged as its reader would.
struct Left {
    std::vector<std::string> faults;  // files under an output's name that are not whole
    std::vector<std::string> absent;  // outputs' names with nothing under them
    std::vector<std::string> others;  // files under names no one asked for
    int pngs = 0;                     // whole frames in the PNG folder
    bool pngsInOrder = true;          // and they are 000000.png up to the last, none missing
    int logRows = -1;                 // the log's rows, when it is there and whole
    std::uint64_t wavFrames = 0, rgbFrames = 0, pcmFrames = 0;
};

std::ostream& operator<<(std::ostream& out, const Left& left) {
    for (const std::string& fault : left.faults) out << "\n  not whole: " << fault;
    for (const std::string& name : left.absent) out << "\n  absent: " << name;
    for (const std::string& name : left.others) out << "\n  also left: " << name;
    return out << "\n  " << left.pngs << " PNGs, " << left.logRows << " log rows, " << left.rgbFrames
               << " RGB frames, " << left.pcmFrames << " PCM frames, " << left.wavFrames << " WAV frames";
}

// The outputs of one run, all in `dir`: a.wav, a.log, a.rgb, a.pcm and the folder png.
std::vector<std::string> Outputs(const fs::path& dir, const std::vector<std::string>& which) {
    std::vector<std::string> arguments;
    for (const std::string& option : which) {
        arguments.push_back(option);
        arguments.push_back((dir / (option == "--png" ? "png" : "a." + option.substr(2))).string());
    }
    return arguments;
}

const std::vector<std::string> kEveryOutput = {"--wav", "--png", "--log", "--rgb", "--pcm"};

Left Look(const fs::path& dir) {
    Left left;
    const auto judge = [&left](const std::string& name, const std::string& fault) {
        if (!fault.empty()) left.faults.push_back(name + ": " + fault);
    };
    for (const auto& entry : fs::directory_iterator(dir)) {
        const fs::path& path = entry.path();
        const std::string name = path.filename().string();
        if (name == "png") continue;
        const std::string bytes = ReadAll(path);
        if (name == "a.wav") {
            judge(name, WavFault(bytes, left.wavFrames));
        } else if (name == "a.rgb") {
            left.rgbFrames = bytes.size() / kRgbFrameBytes;
            judge(name, bytes.size() % kRgbFrameBytes ? "ends part-way through a frame" : "");
        } else if (name == "a.pcm") {
            left.pcmFrames = bytes.size() / 4;
            judge(name, bytes.size() % 4 ? "ends part-way through a sample frame" : "");
        } else if (name == "a.log") {
            int rows = 0;
            const std::string fault = LogFault(bytes, rows);
            judge(name, fault);
            if (fault.empty()) left.logRows = rows;
        } else {
            left.others.push_back(name);
        }
    }
    for (const char* name : {"a.wav", "a.rgb", "a.pcm", "a.log"})
        if (!fs::exists(dir / name)) left.absent.emplace_back(name);
    std::vector<std::string> pngs;
    if (fs::is_directory(dir / "png"))
        for (const auto& entry : fs::directory_iterator(dir / "png")) {
            const std::string name = entry.path().filename().string();
            const bool frame =
                name.size() == 10 && name.compare(6, 4, ".png") == 0 &&
                std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= '0' && c <= '9'; });
            if (!frame) {
                left.others.push_back("png/" + name);
                continue;
            }
            judge("png/" + name, PngFault(entry.path()));
            pngs.push_back(name);
        }
    std::sort(pngs.begin(), pngs.end());
    left.pngs = static_cast<int>(pngs.size());
    for (std::size_t i = 0; i < pngs.size(); ++i) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%06zu.png", i);
        left.pngsInOrder = left.pngsInOrder && pngs[i] == expected;
    }
    return left;
}

// Waits up to a minute for `happened`; false if it never did.
bool Await(const std::function<bool()>& happened) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!happened()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A moment of the run: -1 once every output is open and the run about to begin (the folder holds the PNG
// folder and a file for each of the four others, whatever it is called while it is written), else once
// frame N's PNG is in place.
bool AwaitMoment(const fs::path& dir, int frame) {
    if (frame >= 0) {
        char name[16];
        std::snprintf(name, sizeof name, "%06d.png", frame);
        return Await([&] { return fs::exists(dir / "png" / name); });
    }
    return Await([&] {
        std::error_code ec;
        const auto entries = fs::directory_iterator(dir, ec);
        return !ec && std::distance(fs::begin(entries), fs::end(entries)) >= 5;
    });
}

struct Stop {
    std::string name;
    int signal;
    int frame;  // the moment it is sent, as AwaitMoment takes it
};

void PrintTo(const Stop& stop, std::ostream* out) {
    *out << stop.name;
}

class CaptureSignalTest : public ::testing::TestWithParam<Stop> {};

TEST_P(CaptureSignalTest, EndsTheRunWithEveryOutputWhole) {
    const Stop& stop = GetParam();
    const fs::path dir = testing_support::ScratchFolder(stop.name);
    std::vector<std::string> arguments = {"--seconds", "60"};
    const std::vector<std::string> outputs = Outputs(dir, kEveryOutput);
    arguments.insert(arguments.end(), outputs.begin(), outputs.end());
    testing_support::Process capture = testing_support::StartCapture(arguments);
    ASSERT_TRUE(AwaitMoment(dir, stop.frame)) << "the run never got there";
    capture.Signal(stop.signal);
    const testing_support::Ran run = capture.Wait();

    EXPECT_EQ(run.signal, 0) << run;
    EXPECT_EQ(run.status, 128 + stop.signal) << run;
    const Left left = Look(dir);
    EXPECT_TRUE(left.faults.empty() && left.absent.empty() && left.others.empty()) << left;
    // Every output ends at the same frame: a PNG and a log row for each presented frame, the streams on one
    // time line (a run ended in the start-up pause has the black frame shown at 0 s and no sound yet), the
    // WAV the sound the PCM stream holds after its silence.
    EXPECT_TRUE(left.pngsInOrder) << left;
    EXPECT_EQ(left.logRows, left.pngs) << left;
    EXPECT_GT(left.pngs, stop.frame) << left;
    EXPECT_LT(left.pngs, 60 * 60) << "the run was not stopped" << left;
    EXPECT_LE(
        std::abs(static_cast<double>(left.rgbFrames) / 60 - static_cast<double>(left.pcmFrames) / kRate),
        1.0 / 60 + 1e-9)
        << left;
    EXPECT_LE(left.wavFrames, left.pcmFrames) << left;
    fs::remove_all(dir);
}

std::vector<Stop> Stops() {
    return {
        {"QuitAsTheRunBegins", SIGQUIT, -1},
        {"QuitAtFrame150", SIGQUIT, 150},
        {"User1AtTheFirstFrame", SIGUSR1, 0},
        {"User1AtFrame90", SIGUSR1, 90},
        {"User2AsTheRunBegins", SIGUSR2, -1},
        {"User2AtFrame200", SIGUSR2, 200},
        {"AlarmAtFrame30", SIGALRM, 30},
        {"AlarmAtFrame240", SIGALRM, 240},
        {"InterruptAtFrame60", SIGINT, 60},
        {"CpuLimitAtFrame20", SIGXCPU, 20},
        {"VirtualTimerAtFrame100", SIGVTALRM, 100},
        {"ProfilerAtFrame10", SIGPROF, 10},
        {"InputReadyAtFrame40", SIGIO, 40},
        {"PowerFailureAtFrame70", SIGPWR, 70},
        {"FirstRealTimeAtFrame5", SIGRTMIN, 5},
        {"LastRealTimeAtFrame120", SIGRTMAX, 120},
    };
}

INSTANTIATE_TEST_SUITE_P(Signals, CaptureSignalTest, ::testing::ValuesIn(Stops()),
                         [](const auto& param) { return param.param.name; });

// Nothing can answer SIGKILL: what is under each name is whole or nothing.
struct Kill {
    std::string name;
    int frame;  // the moment it is sent, as AwaitMoment takes it
};

void PrintTo(const Kill& kill, std::ostream* out) {
    *out << kill.name;
}

class CaptureKillTest : public ::testing::TestWithParam<Kill> {};

TEST_P(CaptureKillTest, LeavesEveryOutputWholeOrAbsent) {
    const Kill& kill = GetParam();
    const fs::path dir = testing_support::ScratchFolder(kill.name);
    std::vector<std::string> arguments = {"--seconds", "60"};
    const std::vector<std::string> outputs = Outputs(dir, kEveryOutput);
    arguments.insert(arguments.end(), outputs.begin(), outputs.end());
    testing_support::Process capture = testing_support::StartCapture(arguments);
    ASSERT_TRUE(AwaitMoment(dir, kill.frame)) << "the run never got there";
    capture.Signal(SIGKILL);
    const testing_support::Ran run = capture.Wait();

    EXPECT_EQ(run.signal, SIGKILL) << run;
    const Left left = Look(dir);
    EXPECT_TRUE(left.faults.empty()) << left;
    EXPECT_GT(left.pngs, kill.frame) << "the PNGs already written stay" << left;
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Kills, CaptureKillTest,
                         ::testing::Values(Kill{"KillAsTheRunBegins", -1}, Kill{"KillAtFrame180", 180}),
                         [](const auto& param) { return param.param.name; });

// The disk fills in the middle of the run: a file size limit stands in for it (the capture takes its signal
// as the failed write it is). Whichever output fills it, the run ends with status 3 and the reason, and
// nothing but whole PNGs is left.
struct FullDisk {
    std::string name;
    std::vector<std::string> outputs;
    rlim_t limit;
    std::string fails;  // the output that fills the disk; "png/": one of the PNGs
};

void PrintTo(const FullDisk& full, std::ostream* out) {
    *out << full.name;
}

class CaptureFullDiskTest : public ::testing::TestWithParam<FullDisk> {};

TEST_P(CaptureFullDiskTest, EndsWithStatusThreeLeavingNothingCut) {
    const FullDisk& full = GetParam();
    const fs::path dir = testing_support::ScratchFolder(full.name);
    std::vector<std::string> arguments = {"--seconds", "20"};
    const std::vector<std::string> outputs = Outputs(dir, full.outputs);
    arguments.insert(arguments.end(), outputs.begin(), outputs.end());
    testing_support::RunOptions options;
    const rlim_t limit = full.limit;
    options.before_start = [limit] {
        const rlimit size{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &size);
    };
    const testing_support::Ran run = testing_support::RunCapture(arguments, LUMETRA_SOURCE_DIR, options);

    EXPECT_EQ(run.signal, 0) << run;
    EXPECT_EQ(run.status, 3) << run;
    const std::string says = "lumetra-capture: cannot write " + (dir / full.fails).string();
    const std::string reason = ": File too large\n";
    EXPECT_EQ(run.err.rfind(says, 0), 0u) << run;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line" << run;
    EXPECT_EQ(run.err.find(reason), run.err.size() - reason.size()) << run;
    const Left left = Look(dir);
    EXPECT_TRUE(left.faults.empty() && left.others.empty()) << left;
    EXPECT_EQ(left.absent.size(), 4u) << "an output not yet whole was left" << left;
    EXPECT_TRUE(left.pngsInOrder) << left;
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Disks, CaptureFullDiskTest,
    ::testing::Values(FullDisk{"FilledByTheRgbStream", kEveryOutput, 3 << 20, "a.rgb"},
                      FullDisk{"FilledByTheWav", {"--wav", "--png", "--log"}, 1 << 20, "a.wav"},
                      FullDisk{"FilledByThePcmStream", {"--pcm", "--log", "--png"}, 1 << 20, "a.pcm"},
                      FullDisk{"FilledByTheLog", {"--log"}, 2048, "a.log"},
                      FullDisk{"FilledByAPng", {"--png", "--log"}, 2048, "png/"}),
    [](const auto& param) { return param.param.name; });

}  // namespace
