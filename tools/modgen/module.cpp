// Owns the module's byte layout. Big-endian words, lengths in words, and restart byte 127, which old
// trackers wrote and which today's players take as "no restart position".
#include "module.h"

namespace modgen {
namespace {

// Indexed by note number from C-1, twelve to a row; each octave up halves the period (856 to 428
// to 214), so higher notes have smaller periods.
constexpr std::array<int, kNotes> kPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // octave 1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // octave 2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,  // octave 3
};

// Writes exactly `width` bytes: text longer than that is cut, and shorter text is padded with zero
// bytes. A title of exactly 20 characters therefore has no terminating zero.
void PutText(std::vector<std::uint8_t>& out, const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

// High byte first, keeping only the low 16 bits; for example 0x1234 becomes 0x12 then 0x34.
void PutWord(std::vector<std::uint8_t>& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

}  // namespace

// `note` must be 0 to 35; Serialize only calls this for cells whose note is at least 0.
int AmigaPeriod(int note) {
    return kPeriods[static_cast<std::size_t>(note)];
}

std::vector<std::uint8_t> Serialize(const Module& module) {
    std::vector<std::uint8_t> out;
    PutText(out, module.title, 20);
    for (std::size_t i = 0; i < static_cast<std::size_t>(kMaxSamples); ++i) {
        if (i < module.samples.size()) {
            const ModSample& s = module.samples[i];
            PutText(out, s.name, 22);
            // Lengths are stored in two-byte words, so 1000 bytes of data become 500; an odd last
            // byte is not counted.
            PutWord(out, s.data.size() / 2);
            out.push_back(0);  // finetune: every instrument is computed in tune
            out.push_back(static_cast<std::uint8_t>(s.volume));
            PutWord(out, s.loopLength ? s.loopStart / 2 : 0);
            // A sample without a loop is written with loop start 0 and a loop length of one word.
            PutWord(out, s.loopLength ? s.loopLength / 2 : 1);
        } else {
            PutText(out, "", 22);
            PutWord(out, 0);
            out.push_back(0);
            out.push_back(0);
            PutWord(out, 0);
            PutWord(out, 1);
        }
    }
    out.push_back(static_cast<std::uint8_t>(module.order.size()));
    out.push_back(127);
    for (std::size_t i = 0; i < 128; ++i)
        out.push_back(i < module.order.size() ? static_cast<std::uint8_t>(module.order[i]) : 0);
    PutText(out, "M.K.", 4);
    for (const Pattern& pattern : module.patterns) {
        for (const Row& row : pattern) {
            for (const Cell& cell : row) {
                const int period = cell.note >= 0 ? AmigaPeriod(cell.note) : 0;
                const int effect = cell.effect >= 0 ? cell.effect : 0;
                // Splits the sample number across two nibbles. Sample 17 with period 428 and
                // effect 0xC40 gives the bytes 0x11, 0xAC, 0x1C, 0x40.
                out.push_back(static_cast<std::uint8_t>((cell.sample & 0xF0) | ((period >> 8) & 0x0F)));
                out.push_back(static_cast<std::uint8_t>(period & 0xFF));
                out.push_back(
                    static_cast<std::uint8_t>(((cell.sample & 0x0F) << 4) | ((effect >> 8) & 0x0F)));
                out.push_back(static_cast<std::uint8_t>(effect & 0xFF));
            }
        }
    }
    // Sample data follows the patterns, in sample order, with each signed byte written unchanged.
    for (const ModSample& s : module.samples)
        for (std::int8_t v : s.data) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

}  // namespace modgen
