// Owns lumetra-capture: the real program on the headless backend, with keys from a script and every frame,
// sample and state written out. An output that cannot be written ends the run at the first failed write,
// with a message naming the file and why, and status 3: nothing reports a recording that did not happen.
// A request to end (Ctrl+C, SIGTERM, SIGHUP, any signal sent to end a process) ends the run where it is,
// every output complete up to there. Whatever ends it, no output is left cut short under its name.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "key_script.h"
#include "output_file.h"
#include "platform/headless.h"
#include "platform/instance.h"
#include "png_writer.h"
#include "raw_streams.h"
#include "shell/shell.h"
#include "state_log.h"
#include "wav_writer.h"

namespace {

constexpr int kSampleRate = 44100;
constexpr int kUsageError = 2;
constexpr int kOutputFailed = 3;
constexpr double kMaxSeconds = 86400;
// The sound starts with the frame clock and the run ends a few frames after it passes --seconds; this is
// far more than those frames, so the WAV layout chosen from it always has room.
constexpr double kSoundMarginSeconds = 60;

// The last request to end, or 0. The run ends at the next frame, as a window close ends the program, and
// the outputs are finished as at any end: a long capture stopped with Ctrl+C is a WAV that says its true
// length. A second request ends the process at once (the handler is reset by the first).
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int number) {
    stopSignal.store(number, std::memory_order_relaxed);
}

// Every signal that ends a process by default and is sent from outside rather than raised by a fault of its
// own: Ctrl+C, SIGTERM, a closed terminal, and the others a person, a script or a supervisor may end a run
// with (Ctrl+\'s SIGQUIT, the user signals, the timers, a CPU limit, a power failure, the real-time
// signals). SIGPIPE and SIGXFSZ are failed writes, answered as such; a fault (SIGSEGV, SIGABRT, ...) is a
// crash, which leaves each output whole or absent by how it is written.
const std::vector<int>& StopSignals() {
    static const std::vector<int> numbers = [] {
        std::vector<int> list = {SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,  SIGTERM,
                                 SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
        for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) list.push_back(number);
        return list;
    }();
    return numbers;
}

// While the outputs are opened a signal cuts the call short: opening a named pipe waits for a reader, and a
// request to end must not wait with it. Once they are open, a write is resumed rather than failed.
void CatchStopSignals(bool resumeCalls) {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | (resumeCalls ? SA_RESTART : 0);
    for (const int number : StopSignals()) sigaction(number, &action, nullptr);
}

// Calls resumed from now on, unless a request to end came while the outputs were opened (its handler is
// gone, as it should be: a second signal ends the process). The signals wait while the handler changes.
void ResumeCallsOnStopSignals() {
    sigset_t stops;
    sigset_t before;
    sigemptyset(&stops);
    for (const int number : StopSignals()) sigaddset(&stops, number);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    if (stopSignal.load(std::memory_order_relaxed) == 0) CatchStopSignals(true);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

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

void PrintUsage(std::FILE* to) {
    (void)std::fputs(
        "usage: lumetra-capture [--seconds S] [--keys SCRIPT] [--png DIR] [--every N] [--wav FILE]\n"
        "                       [--log FILE] [--dir DIR] [--rgb FILE] [--pcm FILE]\n"
        "  --seconds  virtual seconds of frame clock to run, a decimal number up to 86400 (default 20)\n"
        "  --keys     comma-separated T:KEY or T+H:KEY (KEY down from frame-clock T ms for H ms, default "
        "100);\n"
        "             KEY is one of down up left right space escape\n"
        "  --every    write every Nth frame's PNG (default 1)\n"
        "  --rgb      raw 320x240 RGB24 frames, one per 1/60 s of virtual time from 0 (FILE - is stdout)\n"
        "  --pcm      raw 16-bit stereo samples at 44100 Hz on the same time line as --rgb\n"
        "  --help     show this and end (also -h)\n"
        "exit status: the program's own; 2 for a usage error; 3 when an output could not be written;\n"
        "             128 + the signal's number when a signal stopped the run (its outputs end there)\n",
        to);
}

int Usage(const std::string& message) {
    std::fprintf(stderr, "lumetra-capture: %s\n", message.c_str());
    PrintUsage(stderr);
    return kUsageError;
}

// Digits with an optional fraction: no sign, exponent, hex, infinity or surrounding space.
bool ParseDecimal(const std::string& text, double& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == 0) return false;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fraction = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == fraction) return false;
    }
    if (i != text.size()) return false;
    value = std::strtod(text.c_str(), nullptr);
    return true;
}

bool ParseWhole(const std::string& text, long& value) {
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// The outputs' paths, each of which must name something: an empty one names no file at all.
std::string* OutputPath(Options& options, const std::string& option) {
    if (option == "--png") return &options.pngDir;
    if (option == "--wav") return &options.wavFile;
    if (option == "--log") return &options.logFile;
    if (option == "--rgb") return &options.rgbFile;
    if (option == "--pcm") return &options.pcmFile;
    return nullptr;
}

bool ParseOptions(int argc, char** argv, Options& options, bool& help, std::string& error) {
    static constexpr const char* kOptions[] = {"--seconds", "--keys", "--png", "--every", "--wav",
                                               "--log",     "--dir",  "--rgb", "--pcm"};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
            return true;
        }
        bool known = false;
        for (const char* option : kOptions) known = known || arg == option;
        if (!known) {
            error = arg.rfind("--", 0) == 0
                        ? "unknown option " + arg
                        : "unexpected argument \"" + arg + "\": every value follows its option";
            return false;
        }
        if (i + 1 >= argc) {
            error = "missing value after " + arg;
            return false;
        }
        const std::string value = argv[++i];
        if (arg == "--seconds") {
            if (!ParseDecimal(value, options.seconds) || !(options.seconds > 0) ||
                options.seconds > kMaxSeconds) {
                error = "--seconds takes a decimal number above 0 and up to 86400, not \"" + value + "\"";
                return false;
            }
        } else if (arg == "--every") {
            long every = 0;
            if (!ParseWhole(value, every) || every < 1 || every > 1000000) {
                error = "--every takes a whole number from 1 to 1000000, not \"" + value + "\"";
                return false;
            }
            options.every = static_cast<int>(every);
        } else if (arg == "--keys") {
            auto keys = ParseKeyScript(value, error);
            if (!keys) return false;
            options.keys = *keys;
        } else if (std::string* path = OutputPath(options, arg)) {
            if (value.empty()) {
                error = arg + (arg == "--png" ? " takes a folder" : " takes a file") + ", not an empty name";
                return false;
            }
            const bool stream = arg == "--rgb" || arg == "--pcm";
            *path = stream && value == "-" ? value : std::filesystem::absolute(value).string();
        } else {
            options.workDir = value;
        }
    }
    if (options.rgbFile == "-" && options.pcmFile == "-") {
        error = "--rgb and --pcm cannot both be standard output: the two streams would be mixed into one";
        return false;
    }
    return true;
}

Options options;
int frameNumber = 0;
OutputFile logFile;
WavWriter wav;
RawStreams raw;

// After a failure: the outputs not yet whole are removed, so that none is taken for a recording. The PNGs
// already written stay; each is whole.
void CloseQuietly() {
    logFile.Discard();
    wav.Abandon();
    raw.Abandon();
}

// The first failed write ends the run: what is on disk is incomplete, and saying nothing would pass it off
// as a recording. Called from inside the program's frame or sound, so it ends the process there.
[[noreturn]] void OutputFailed(const std::string& file, const std::string& reason) {
    std::fprintf(stderr, "lumetra-capture: cannot write %s: %s\n", file.c_str(), reason.c_str());
    CloseQuietly();
    (void)std::fflush(stderr);
    std::exit(kOutputFailed);  // NOLINT(concurrency-mt-unsafe): the sound is pulled on this thread
}

std::string SystemReason(int code) {
    return code != 0 ? std::generic_category().message(code) : "a write did not complete";
}

// A request to end that came while the outputs were opened: the run never began, and what was opened is
// finished empty.
int StoppedBeforeTheRun(int number);

// An output that could not be opened; one whose open a request to end cut short (a named pipe with no reader
// yet) is that request, not a failure.
[[noreturn]] void OpenFailed(const std::string& file, const std::string& reason) {
    if (const int number = stopSignal.load(std::memory_order_relaxed))
        std::exit(StoppedBeforeTheRun(number));  // NOLINT(concurrency-mt-unsafe): one thread so far
    OutputFailed(file, reason);
}

// Completes every output; reports the first that fails and says whether all were written.
bool FinishOutputs() {
    bool ok = true;
    if (!logFile.Commit()) {
        std::fprintf(stderr, "lumetra-capture: cannot write %s: %s\n", options.logFile.c_str(),
                     SystemReason(errno).c_str());
        ok = false;
    }
    if (!wav.Close() && !options.wavFile.empty()) {
        std::fprintf(stderr, "lumetra-capture: cannot write %s: %s\n", options.wavFile.c_str(),
                     wav.Error().c_str());
        ok = false;
    }
    if (!raw.Finish(headless::NowThirds())) {
        std::fprintf(stderr, "lumetra-capture: cannot write %s: %s\n", raw.FailedFile().c_str(),
                     raw.Error().c_str());
        ok = false;
    }
    return ok;
}

// Finishes the outputs at the run's end, however it came, and gives the status to end with: the program's
// own failure first, then an output that could not be written, then a request to end.
int EndOfTheRun(int code) {
    const bool written = FinishOutputs();
    if (code != 0) return code;
    if (!written) return kOutputFailed;
    if (const int number = stopSignal.load(std::memory_order_relaxed)) {
        std::fprintf(stderr, "lumetra-capture: stopped by signal %d at %d ms; the outputs end there\n",
                     number, FrameClockMs());
        return 128 + number;  // as the shell reports a command ended by that signal
    }
    return 0;
}

int StoppedBeforeTheRun(int number) {
    // Whatever was opened holds its beginning only (a WAV header for no samples, the log's header line);
    // the open that the request cut short is no failure to report.
    (void)logFile.Commit();
    (void)wav.Close();
    (void)raw.Finish(0);
    std::fprintf(stderr, "lumetra-capture: stopped by signal %d before the run began; nothing was recorded\n",
                 number);
    return 128 + number;
}

void OnFrame(const PresentedFrame& frame) {
    const int number = frameNumber++;
    if (!raw.Frame(frame, headless::NowThirds())) OutputFailed(raw.FailedFile(), raw.Error());
    if (!options.pngDir.empty() && number % options.every == 0) {
        char name[32];
        std::snprintf(name, sizeof name, "/%06d.png", number);
        std::string error;
        if (!WriteIndexedPng(options.pngDir + name, frame, error)) OutputFailed(options.pngDir + name, error);
    }
    if (std::FILE* log = logFile.Stream()) {
        const std::string row = StateLogRow(number);
        errno = 0;
        if (std::fputs(row.c_str(), log) == EOF) OutputFailed(options.logFile, SystemReason(errno));
    }
    if (FrameClockMs() > options.seconds * 1000.0 || stopSignal.load(std::memory_order_relaxed) != 0)
        headless::RequestClose();
}

void OnSamples(const std::int16_t* samples, int frames) {
    if (!options.wavFile.empty() && !wav.Append(samples, frames)) OutputFailed(options.wavFile, wav.Error());
    raw.Audio(samples, frames);
}

}  // namespace

int main(int argc, char** argv) {
    CatchStopSignals(false);
    // A file size limit is a full disk: the write fails and the run ends saying so, rather than the signal
    // ending the process in the middle of a write.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    std::string error;
    bool help = false;
    if (!ParseOptions(argc, argv, options, help, error)) return Usage(error);
    if (help) {
        PrintUsage(stdout);
        errno = 0;
        if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
        std::fprintf(stderr, "lumetra-capture: cannot write standard output: %s\n",
                     SystemReason(errno).c_str());
        return kOutputFailed;
    }

    if (!options.workDir.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(options.workDir, ec))
            return Usage("cannot enter " + options.workDir);
    }
    if (!options.pngDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.pngDir, ec);
        if (ec) OpenFailed(options.pngDir, ec.message());
    }
    if (!options.logFile.empty()) {
        errno = 0;
        if (!logFile.Open(options.logFile)) OpenFailed(options.logFile, SystemReason(errno));
        errno = 0;
        if (std::fputs(StateLogHeader().c_str(), logFile.Stream()) == EOF)
            OpenFailed(options.logFile, SystemReason(errno));
    }
    if (!options.wavFile.empty()) {
        const auto most = static_cast<std::uint64_t>((options.seconds + kSoundMarginSeconds) * kSampleRate);
        if (!wav.Open(options.wavFile, kSampleRate, most)) OpenFailed(options.wavFile, wav.Error());
    }
    // An encoder that stops reading a stream (or a reader of the log or the WAV given as a pipe) ends the run
    // with a message here, not a silent signal.
    if (!options.rgbFile.empty() || !options.pcmFile.empty() || !options.logFile.empty() ||
        !options.wavFile.empty())
        (void)std::signal(SIGPIPE, SIG_IGN);
    if (!options.rgbFile.empty() && !raw.OpenVideo(options.rgbFile)) OpenFailed(options.rgbFile, raw.Error());
    if (!options.pcmFile.empty() && !raw.OpenAudio(options.pcmFile, kSampleRate))
        OpenFailed(options.pcmFile, raw.Error());
    if (const int number = stopSignal.load(std::memory_order_relaxed)) return StoppedBeforeTheRun(number);
    ResumeCallsOnStopSignals();
    if (!options.workDir.empty()) {
        std::error_code ec;
        std::filesystem::current_path(options.workDir, ec);
        if (ec) return Usage("cannot enter " + options.workDir + ": " + ec.message());
    }

    headless::Install();
    headless::SetFrameSink(OnFrame);
    headless::SetKeySource([](BYTE* state) { KeysAt(options.keys, FrameClockMs(), state); });
    if (!options.wavFile.empty() || !options.pcmFile.empty()) headless::SetAudioSink(OnSamples);
    // The program's own end comes through here too: a fatal error, and a request to end during its
    // start-up pause, which ends the process there.
    headless::SetExitHook([](int code) {
        std::exit(EndOfTheRun(code));  // NOLINT(concurrency-mt-unsafe): the program's one thread
    });

    const int code = WinMain(&ProgramInstance, nullptr, const_cast<char*>(""), SW_SHOWDEFAULT);
    return EndOfTheRun(code);
}
