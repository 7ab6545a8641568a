// Owns --rgb and --pcm: the picture and the sound as plain streams on one time line that starts at virtual
// time 0, for an encoder to read as they come (a pipe) without thousands of files in between.
//
// Video: 320x240 RGB24 frames, one per 1/60 s: frame k is what the screen shows at k/60 s, so the
// two-second black pause at start-up is 120 frames of black, and a frame is repeated where the program
// presents none. Audio: 16-bit little-endian stereo at the output rate, silent until the sound layer
// starts and after it stops. Both end at the virtual time the program ends, so sample n and frame k are
// heard and seen together when n / rate = k / 60.
#include "raw_streams.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

constexpr std::uint64_t kThirdsPerSecond = 3000;  // the headless clock counts thirds of a millisecond
constexpr std::uint64_t kRetraceThirds = 50;      // 1000/60 ms
constexpr std::size_t kBlackFrameBytes = 320 * 240 * 3;
// Rounding the clock to samples may leave the rendered audio a sample short of the time line; more than
// that means the sound layer is not running, and the gap is silence.
constexpr std::uint64_t kSampleSlack = 2;

}  // namespace

bool RawStreams::Open(Stream& stream, const std::string& path) {
    stream.path = path;
    errno = 0;
    if (!stream.file.Open(path)) {
        Fail(stream, errno);
        return false;
    }
    std::FILE* file = stream.file.Stream();
    (void)std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
    // A pipe of 1 MB (where the system allows it) holds four frames rather than a quarter of one, so the
    // encoder and the program take turns a frame at a time, not every 64 KB. On a file it does nothing.
    (void)fcntl(fileno(file), F_SETPIPE_SZ, 1 << 20);
    return true;
}

bool RawStreams::OpenVideo(const std::string& path) {
    return Open(video_, path);
}

bool RawStreams::OpenAudio(const std::string& path, int rate) {
    rate_ = rate;
    return Open(audio_, path);
}

void RawStreams::Fail(const Stream& stream, int code) {
    if (!error_.empty()) return;  // the first failure is the one to report
    failedFile_ = stream.path == "-" ? "standard output" : stream.path;
    error_ = code != 0 ? std::generic_category().message(code) : "a write did not complete";
}

void RawStreams::Put(Stream& stream, const void* data, std::size_t size) {
    if (size == 0 || !error_.empty())
        return;  // an empty vector's data() may be null, which fwrite must not get
    errno = 0;
    if (std::fwrite(data, 1, size, stream.file.Stream()) != size) Fail(stream, errno);
}

void RawStreams::WriteSlotsBefore(std::uint64_t thirds) {
    for (; slots_ * kRetraceThirds < thirds && error_.empty(); ++slots_) {
        if (hasNext_ && nextVisibleAt_ <= slots_ * kRetraceThirds) {
            shown_.swap(next_);
            hasNext_ = false;
        }
        if (shown_.empty()) shown_.assign(kBlackFrameBytes, 0);
        Put(video_, shown_.data(), shown_.size());
    }
}

bool RawStreams::Frame(const PresentedFrame& frame, std::uint64_t nowThirds) {
    SyncAudio(nowThirds);
    if (video_.file.Stream()) {
        const std::uint64_t visibleAt = (nowThirds / kRetraceThirds + 1) * kRetraceThirds;
        WriteSlotsBefore(visibleAt);
        next_.resize(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 3);
        std::uint8_t* out = next_.data();
        for (int y = 0; y < frame.height; ++y) {
            const std::uint8_t* row =
                frame.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.pitch);
            for (int x = 0; x < frame.width; ++x) {
                const PALETTEENTRY& c = frame.palette[row[x]];
                *out++ = c.peRed;
                *out++ = c.peGreen;
                *out++ = c.peBlue;
            }
        }
        nextVisibleAt_ = visibleAt;
        hasNext_ = true;
    }
    return error_.empty();
}

void RawStreams::Audio(const std::int16_t* interleaved, int frames) {
    if (audio_.file.Stream())
        pending_.insert(pending_.end(), interleaved, interleaved + static_cast<std::ptrdiff_t>(frames) * 2);
}

void RawStreams::SyncAudio(std::uint64_t nowThirds) {
    if (!audio_.file.Stream()) return;
    const std::uint64_t due = nowThirds * static_cast<std::uint64_t>(rate_) / kThirdsPerSecond;
    const std::uint64_t have = samplesWritten_ + pending_.size() / 2;
    // Silence where the time line has moved on without sound: before the sound layer starts, and after it
    // stops. It goes before the samples that follow it.
    if (due > have + kSampleSlack) {
        static const std::int16_t kSilence[2 * 1024] = {};
        for (std::uint64_t left = due - have; left > 0;) {
            const std::uint64_t n = std::min<std::uint64_t>(left, 1024);
            Put(audio_, kSilence, static_cast<std::size_t>(n) * 4);
            left -= n;
        }
        samplesWritten_ += due - have;
    }
    Put(audio_, pending_.data(), pending_.size() * sizeof(std::int16_t));
    samplesWritten_ += pending_.size() / 2;
    pending_.clear();
}

bool RawStreams::Finish(std::uint64_t nowThirds) {
    SyncAudio(nowThirds);
    if (video_.file.Stream()) WriteSlotsBefore(nowThirds);
    for (Stream* stream : {&video_, &audio_}) {
        if (!error_.empty()) stream->file.Discard();  // a stream cut short is not put in place
        if (!stream->file.Commit()) Fail(*stream, errno);
    }
    return error_.empty();
}

void RawStreams::Abandon() {
    video_.file.Discard();
    audio_.file.Discard();
}
