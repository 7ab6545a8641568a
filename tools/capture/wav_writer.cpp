// Owns writing 16-bit stereo PCM to a WAV file as it arrives, with the header completed at the end and the
// file put under its name then.
#include "wav_writer.h"

#include <cerrno>
#include <system_error>

namespace {

constexpr std::uint32_t kUnknown32 = 0xFFFFFFFFu;  // RF64: "see the ds64 chunk"

void Put(std::vector<std::uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

WavLayout LayoutFor(std::uint64_t frames) {
    return frames <= kMaxRiffFrames ? WavLayout::Riff : WavLayout::Rf64;
}

std::vector<std::uint8_t> WavHeader(WavLayout layout, int rate, std::uint64_t frames) {
    const std::uint64_t data = frames * kWavFrameBytes;
    const bool rf64 = layout == WavLayout::Rf64;
    std::vector<std::uint8_t> h;
    h.reserve(80);
    Put(h, rf64 ? "RF64" : "RIFF");
    // Everything after the size field: "WAVE", the chunks before the data, the data.
    const std::uint64_t riff = (rf64 ? 72 : 36) + data;
    Put32(h, rf64 ? kUnknown32 : static_cast<std::uint32_t>(riff));
    Put(h, "WAVE");
    if (rf64) {
        Put(h, "ds64");
        Put32(h, 28);
        Put64(h, riff);
        Put64(h, data);
        Put64(h, frames);  // the sample count, in frames as a fact chunk would give it
        Put32(h, 0);       // no table of other chunks' sizes
    }
    Put(h, "fmt ");
    Put32(h, 16);
    Put16(h, 1);  // PCM
    Put16(h, 2);
    Put32(h, static_cast<std::uint32_t>(rate));
    Put32(h, static_cast<std::uint32_t>(rate) * kWavFrameBytes);
    Put16(h, kWavFrameBytes);
    Put16(h, 16);
    Put(h, "data");
    Put32(h, rf64 ? kUnknown32 : static_cast<std::uint32_t>(data));
    return h;
}

bool WavWriter::Open(const std::string& path, int rate, std::uint64_t maxFrames) {
    Abandon();
    failed_ = false;
    error_.clear();
    layout_ = LayoutFor(maxFrames);
    rate_ = rate;
    frames_ = 0;
    if (!file_.Open(path)) return Fail("");
    // The header's place is taken now and its sizes written at the end.
    const auto header = WavHeader(layout_, rate_, 0);
    if (std::fwrite(header.data(), 1, header.size(), file_.Stream()) != header.size()) return Fail("");
    return true;
}

bool WavWriter::Append(const std::int16_t* interleaved, int frames) {
    if (!file_.Stream() || failed_) return false;
    if (frames <= 0) return true;
    if (layout_ == WavLayout::Riff && frames_ + static_cast<std::uint64_t>(frames) > kMaxRiffFrames)
        return Fail("the recording is longer than a WAV file can hold (4 GiB)");
    std::uint8_t bytes[4096] = {};
    int done = 0;
    while (done < frames) {
        const int n = frames - done < 1024 ? frames - done : 1024;
        for (int i = 0; i < n * 2; ++i) {
            const auto v = static_cast<std::uint16_t>(interleaved[done * 2 + i]);
            bytes[2 * i] = static_cast<std::uint8_t>(v);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        const auto size = static_cast<std::size_t>(n) * kWavFrameBytes;
        if (std::fwrite(bytes, 1, size, file_.Stream()) != size) return Fail("");
        done += n;
    }
    frames_ += static_cast<std::uint64_t>(frames);
    return true;
}

bool WavWriter::Close() {
    std::FILE* file = file_.Stream();
    if (!file) return !failed_;
    if (failed_) {
        Abandon();
        return false;
    }
    const auto header = WavHeader(layout_, rate_, frames_);
    if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0 ||
        std::fwrite(header.data(), 1, header.size(), file) != header.size() || !file_.Commit())
        return Fail("");
    return true;
}

void WavWriter::Abandon() {
    file_.Discard();
}

bool WavWriter::Fail(const std::string& what) {
    // The reason is the system's, taken before anything else can change errno.
    const int code = errno;
    error_ = !what.empty() ? what
             : code != 0   ? std::generic_category().message(code)
                           : "a write did not complete";
    failed_ = true;
    Abandon();
    return false;
}
