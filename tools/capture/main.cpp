// Owns lumetra-capture: the real program on the headless backend, with keys from a script and every frame,
// sample and state written out.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/shell.h"
#include "key_script.h"
#include "platform/headless.h"
#include "platform/instance.h"
#include "png_writer.h"
#include "raw_streams.h"
#include "state_log.h"
#include "wav_writer.h"

namespace {

constexpr int kSampleRate = 44100;

struct Options {
    double seconds = 20.0;
    std::vector<KeyPress> keys;
    std::string pngDir;
    int every = 1;
    std::string wavFile;
    std::string logFile;
    std::string workDir;
    std::string rgbFile;
    std::string pcmFile;
};

int Usage(const char* message) {
    if (message) std::fprintf(stderr, "lumetra-capture: %s\n", message);
    std::fputs(
        "usage: lumetra-capture [--seconds S] [--keys SCRIPT] [--png DIR] [--every N] [--wav FILE]\n"
        "                       [--log FILE] [--dir DIR] [--rgb FILE] [--pcm FILE]\n"
        "  --keys  comma-separated T:KEY or T+H:KEY (KEY down from frame-clock T ms for H ms, default 100);\n"
        "          KEY is one of down up left right space escape\n"
        "  --rgb   raw 320x240 RGB24 frames, one per 1/60 s of virtual time from 0 (FILE - is stdout)\n"
        "  --pcm   raw 16-bit stereo samples at 44100 Hz on the same time line as --rgb\n",
        stderr);
    return 2;
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            error = "missing value after " + arg;
            return false;
        }
        const std::string value = argv[++i];
        char* end = nullptr;
        if (arg == "--seconds") {
            options.seconds = std::strtod(value.c_str(), &end);
            if (*end || !(options.seconds > 0) || options.seconds > 86400) {
                error = "--seconds takes a positive number";
                return false;
            }
        } else if (arg == "--every") {
            const long every = std::strtol(value.c_str(), &end, 10);
            if (*end || every < 1 || every > 1000000) {
                error = "--every takes a whole number from 1";
                return false;
            }
            options.every = static_cast<int>(every);
        } else if (arg == "--keys") {
            auto keys = ParseKeyScript(value, error);
            if (!keys) return false;
            options.keys = *keys;
        } else if (arg == "--png") {
            options.pngDir = std::filesystem::absolute(value).string();
        } else if (arg == "--wav") {
            options.wavFile = std::filesystem::absolute(value).string();
        } else if (arg == "--log") {
            options.logFile = std::filesystem::absolute(value).string();
        } else if (arg == "--rgb") {
            options.rgbFile = value == "-" ? value : std::filesystem::absolute(value).string();
        } else if (arg == "--pcm") {
            options.pcmFile = value == "-" ? value : std::filesystem::absolute(value).string();
        } else if (arg == "--dir") {
            options.workDir = value;
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    return true;
}

Options options;
int frameNumber = 0;
std::FILE* logFile = nullptr;
WavWriter wav;
RawStreams raw;
bool rawFinished = false;

void FinishOutputs(int code) {
    if (logFile) std::fclose(logFile);
    logFile = nullptr;
    wav.Close();
    if (!rawFinished) {
        rawFinished = true;
        if (!raw.Finish(headless::NowThirds())) {
            std::fprintf(stderr, "lumetra-capture: could not write the --rgb or --pcm stream\n");
            if (code == 0) std::exit(1);
        }
    }
}

void OnFrame(const PresentedFrame& frame) {
    const int number = frameNumber++;
    raw.Frame(frame, headless::NowThirds());
    if (!options.pngDir.empty() && number % options.every == 0) {
        char name[32];
        std::snprintf(name, sizeof name, "/%06d.png", number);
        if (!WriteIndexedPng(options.pngDir + name, frame))
            std::fprintf(stderr, "lumetra-capture: could not write %s%s\n", options.pngDir.c_str(), name);
    }
    if (logFile) {
        const std::string row = StateLogRow(number);
        std::fputs(row.c_str(), logFile);
    }
    if (FrameClockMs() > options.seconds * 1000.0) headless::RequestClose();
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) return Usage(error.c_str());

    if (!options.pngDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.pngDir, ec);
        if (ec) return Usage(("cannot create " + options.pngDir).c_str());
    }
    if (!options.logFile.empty()) {
        logFile = std::fopen(options.logFile.c_str(), "w");
        if (!logFile) return Usage(("cannot write " + options.logFile).c_str());
        std::fputs(StateLogHeader().c_str(), logFile);
    }
    if (!options.wavFile.empty() && !wav.Open(options.wavFile, kSampleRate))
        return Usage(("cannot write " + options.wavFile).c_str());
    // An encoder that stops reading ends a stream with an error message here, not a silent signal.
    if (!options.rgbFile.empty() || !options.pcmFile.empty()) std::signal(SIGPIPE, SIG_IGN);
    if (!options.rgbFile.empty() && !raw.OpenVideo(options.rgbFile))
        return Usage(("cannot write " + options.rgbFile).c_str());
    if (!options.pcmFile.empty() && !raw.OpenAudio(options.pcmFile, kSampleRate))
        return Usage(("cannot write " + options.pcmFile).c_str());
    if (!options.workDir.empty()) {
        std::error_code ec;
        std::filesystem::current_path(options.workDir, ec);
        if (ec) return Usage(("cannot enter " + options.workDir).c_str());
    }

    headless::Install();
    headless::SetFrameSink(OnFrame);
    headless::SetKeySource([](BYTE* state) { KeysAt(options.keys, FrameClockMs(), state); });
    if (!options.wavFile.empty() || !options.pcmFile.empty()) {
        headless::SetAudioSink([](const std::int16_t* samples, int frames) {
            if (!options.wavFile.empty()) wav.Append(samples, frames);
            raw.Audio(samples, frames);
        });
    }
    headless::SetExitHook(FinishOutputs);

    const int code = WinMain(&ProgramInstance, nullptr, const_cast<char*>(""), SW_SHOWDEFAULT);
    FinishOutputs(code);
    return code;
}
