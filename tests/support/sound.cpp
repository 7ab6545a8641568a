// Owns what the sound tests share: the fixture module, scratch directories, collected audio and measures.
#include "support/sound.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <numbers>

#include "platform/headless.h"
#include "platform/win32.h"
#include "support/command.h"

namespace fs = std::filesystem;

namespace sound_test {
namespace {

// The four-byte tag written at 1080 ends the header, so pattern 0 starts at byte 1084.
constexpr std::size_t kHeader = 1084;
constexpr int kRows = 64;
constexpr int kChannels = 4;
constexpr std::size_t kWaveBytes = 32;  // one cycle: about 260 Hz at C-2

// Writes `value` as a big-endian 16-bit word; the sample length and loop fields below are counted
// in words, not bytes.
void PutWord(std::vector<std::uint8_t>& out, std::size_t at, unsigned value) {
    out[at] = static_cast<std::uint8_t>(value >> 8);
    out[at + 1] = static_cast<std::uint8_t>(value);
}

Samples collected;

}  // namespace

std::vector<std::uint8_t> FixtureModule(int tune) {
    // The header plus one pattern of 64 rows × 4 channels × 4 bytes is 1084 + 1024 = 2108 zeroed
    // bytes; the wave is appended after them.
    std::vector<std::uint8_t> out(kHeader + kRows * kChannels * 4, 0);
    std::memcpy(out.data(), tune == 0 ? "sound fixture" : "sound fixture two", tune == 0 ? 13 : 17);
    // Sample 1: a sine with a little second harmonic, looped whole, volume 48.
    std::memcpy(out.data() + 20, "wave", 4);
    // 32 bytes is 16 words; loop start 0 and loop length 16 words make the whole wave the loop.
    PutWord(out, 20 + 22, kWaveBytes / 2);
    out[20 + 25] = 48;
    PutWord(out, 20 + 26, 0);
    PutWord(out, 20 + 28, kWaveBytes / 2);
    for (int s = 1; s < 31; ++s) PutWord(out, 20 + s * 30 + 28, 1);
    out[950] = 1;    // song length
    out[951] = 127;  // no restart position
    out[952] = 0;    // the one pattern
    std::memcpy(out.data() + 1080, "M.K.", 4);

    // C-2 E-2 G-2 C-3 … or, for the second tune, a falling line; a bass note under every other one.
    const int periods[2][8] = {{428, 339, 285, 214, 285, 339, 254, 320},
                               {214, 240, 269, 285, 320, 360, 381, 428}};
    // Byte offset of one four-byte note cell. For example, row 8, channel 1 gives 1084 + (8 × 4 +
    // 1) × 4 = 1216.
    auto cell = [&](int row, int channel) {
        return kHeader + static_cast<std::size_t>((row * kChannels + channel) * 4);
    };
    // Each of the eight notes falls on every eighth row, at rows 0, 8, …, 56, so the pattern's 64
    // rows hold exactly one pass.
    for (int step = 0; step < 8; ++step) {
        // Tune 0 uses the first line of notes and tune 1 the second; `tune % 2` picks between
        // them.
        const int period = periods[tune % 2][step];
        std::size_t at = cell(step * 8, 0);
        out[at] = static_cast<std::uint8_t>(period >> 8);
        out[at + 1] = static_cast<std::uint8_t>(period);
        out[at + 2] = 0x10;  // sample 1
        // The bass goes on steps 0, 2, 4 and 6 in channel 1. Its doubled period sounds an octave
        // lower; for example, 428 becomes 856.
        if (step % 2 == 0) {
            at = cell(step * 8, 1);
            out[at] = static_cast<std::uint8_t>((period * 2) >> 8);
            out[at + 1] = static_cast<std::uint8_t>(period * 2);
            out[at + 2] = 0x1C;  // sample 1, set volume
            out[at + 3] = 40;
        }
    }
    // The speed command sits on row 0 of channel 3, which carries no notes, so it never shares a
    // cell with one.
    const std::size_t speed = cell(0, 3);
    out[speed + 2] = 0x0F;  // set speed 3
    out[speed + 3] = 3;

    // 0.8·sin x + 0.2·sin 2x stays below 1 in magnitude, so after scaling by 120 every value fits
    // a signed byte. It is stored as its two's-complement byte.
    for (std::size_t i = 0; i < kWaveBytes; ++i) {
        const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / kWaveBytes;
        const double v = 0.8 * std::sin(x) + 0.2 * std::sin(2.0 * x);
        out.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(std::lround(v * 120.0))));
    }
    return out;
}

std::size_t FixtureSampleOffset() {
    // This equals the 2108 bytes built before the wave is appended in `FixtureModule`.
    return kHeader + kRows * kChannels * 4;
}

void WriteBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

ScratchDir::ScratchDir(const std::string& name) : path_(testing_support::ScratchFolder(name)) {}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Owner permissions are added back first so that a folder a test made read-only can still be
    // removed. Errors go to `ec`, so the destructor never throws.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

// The old directory is read before the change so the destructor can restore it.
WorkingDir::WorkingDir(const fs::path& dir) : old_(fs::current_path()) {
    fs::current_path(dir);
}
WorkingDir::~WorkingDir() {
    fs::current_path(old_);
}

// `collected` is one shared vector, so each call empties what an earlier call gathered. The sink
// appends two values per frame.
Samples& Listen() {
    collected.clear();
    headless::SetAudioSink([](const std::int16_t* samples, int frames) {
        collected.insert(collected.end(), samples, samples + 2 * frames);
    });
    return collected;
}

void Play(std::uint32_t ms) {
    Sleep(ms);
}

int LargestJump(const Samples& s, std::size_t from, std::size_t to) {
    int largest = 0;
    to = std::min(to, Frames(s));
    // The loop starts at frame 1 or later, because frame 0 has no neighbour before it; `to` is
    // clamped to the frames present.
    for (std::size_t f = std::max<std::size_t>(from, 1); f < to; ++f)
        for (std::size_t c = 0; c < 2; ++c)
            largest = std::max(largest, std::abs(s[2 * f + c] - s[2 * (f - 1) + c]));
    return largest;
}

int Peak(const Samples& s, std::size_t from, std::size_t to) {
    int peak = 0;
    to = std::min(to, Frames(s));
    for (std::size_t i = 2 * from; i < 2 * to; ++i) peak = std::max(peak, std::abs(static_cast<int>(s[i])));
    return peak;
}

double Rms(const Samples& s, std::size_t from, std::size_t to) {
    to = std::min(to, Frames(s));
    // An empty or inverted range returns 0 rather than dividing by zero. The mean runs over both
    // channels, that is 2 × (to − from) values.
    if (to <= from) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 2 * from; i < 2 * to; ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(2 * (to - from)));
}

Samples DirectRender(const std::vector<std::uint8_t>& module, std::size_t frames, float gain) {
    openmpt::module mod(module);
    mod.set_repeat_count(-1);
    mod.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 60);
    mod.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 4);
    mod.set_render_param(openmpt::module::RENDER_MASTERGAIN_MILLIBEL, 0);
    mod.ctl_set_integer("dither", 0);
    std::vector<float> buffer(2 * frames);
    std::size_t done = 0;
    // A repeat count of -1 keeps the song looping. If a read returns 0, the frames not yet read
    // stay at zero. `keep` drops the part of the last block that lies past `frames`.
    while (done < frames) {
        // Read in the layer's blocks: the decoder's note ramps round a little differently at other sizes.
        std::vector<float> block(2 * 256);
        const std::size_t got = mod.read_interleaved_stereo(kRate, 256, block.data());
        if (got == 0) break;
        const std::size_t keep = std::min(got, frames - done);
        std::copy_n(block.begin(), 2 * keep, buffer.begin() + static_cast<std::ptrdiff_t>(2 * done));
        done += keep;
    }
    Samples out(2 * frames);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const float scaled = std::clamp(buffer[i] * gain, -1.0f, 1.0f) * 32767.0f;
        // Rounds half away from zero. For example, 0.5 scales to 16383.5 and becomes 16384, and
        // −0.5 becomes −16384.
        out[i] = static_cast<std::int16_t>(scaled + (scaled < 0.0f ? -0.5f : 0.5f));
    }
    return out;
}

Samples ReadWav(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Everything after a fixed 44-byte header is taken as samples. A file shorter than that yields
    // no samples, and an odd trailing byte is dropped.
    if (bytes.size() < 44) return {};
    Samples out((bytes.size() - 44) / 2);
    std::memcpy(out.data(), bytes.data() + 44, out.size() * 2);
    return out;
}

}  // namespace sound_test
