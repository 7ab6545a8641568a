// Owns the soundfont reader: the RIFF chunks of an SF2 file, its preset, instrument and sample tables, and
// the generators that say which sample a key plays and how. Only what the `font` kind needs is read: key and
// velocity ranges, the instrument and sample of a zone, tuning, the root key, address offsets, loop mode.
#include "soundfont.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

namespace modgen {
namespace {

// The generators read here, by their number in the format.
enum Generator : int {
    // Generator numbers as the SF2 format defines them; each address offset has a fine and a
    // coarse generator, and FindFontSample adds the coarse one times 32768 sample points to the
    // fine one.
    kStartOffset = 0,
    kEndOffset = 1,
    kLoopStartOffset = 2,
    kLoopEndOffset = 3,
    kStartCoarseOffset = 4,
    kEndCoarseOffset = 12,
    kInstrument = 41,
    kKeyRange = 43,
    kVelocityRange = 44,
    kLoopStartCoarseOffset = 45,
    kLoopEndCoarseOffset = 50,
    kCoarseTune = 51,
    kFineTune = 52,
    kSampleId = 53,
    kSampleModes = 54,
    kScaleTuning = 56,
    kRootKey = 58,
};

using Zone = std::map<int, int>;  // generator -> amount (a range as lo | hi << 8)

// One 46-byte record of the shdr table; start, end and the loop points count 16-bit sample points
// from the beginning of the smpl chunk, not bytes.
struct SampleHeader {
    std::string name;
    std::uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0, rate = 0;
    int originalPitch = 60;
    int correction = 0;  // cents
    // A type with bit 0x8000 set is skipped by FindFontSample.
    int type = 1;        // 1 mono, 2 right, 4 left
};

struct Font {
    std::string path;
    // Only the position and size of the smpl chunk are kept; each sample's data is read from the
    // file when FindFontSample asks for it.
    std::size_t samplesAt = 0;  // file offset of the 16-bit sample data
    std::size_t samplesBytes = 0;
    // Each preset's zones by (bank, preset); each instrument's zones by index.
    std::map<std::pair<int, int>, std::vector<Zone>> presets;
    // Indexed by the amount of a preset zone's kInstrument generator.
    std::vector<std::vector<Zone>> instruments;
    std::vector<SampleHeader> samples;
};

// Little-endian; the caller must keep at + 3 inside b, since no bounds are checked here.
std::uint32_t Le32(const std::vector<char>& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// Unsigned, 0 to 65535; Amount and the sample conversion cast it to std::int16_t where the format
// stores a signed value.
int Le16(const std::vector<char>& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

// At most 20 bytes, stopping at the first zero byte.
std::string Name(const std::vector<char>& b, std::size_t at) {
    std::string name;
    for (std::size_t i = 0; i < 20 && b[at + i]; ++i) name += b[at + i];
    return name;
}

// The zones of one preset or instrument: bags [from, to) of `bags`, each a run of generators. A first zone
// without the generator that ends a zone (`last`) is global: its generators are the others' defaults.
std::vector<Zone> Zones(const std::vector<char>& bags, const std::vector<char>& gens, int from, int to,
                        int last) {
    std::vector<Zone> zones;
    std::optional<Zone> global;
    for (int z = from; z < to; ++z) {
        // A bag record is 4 bytes with its first generator index at offset 0; the next record's
        // index ends this zone's run, so two records must fit.
        const std::size_t bag = static_cast<std::size_t>(z) * 4;
        if (bag + 8 > bags.size()) break;
        Zone zone;
        for (int g = Le16(bags, bag); g < Le16(bags, bag + 4); ++g) {
            const std::size_t at = static_cast<std::size_t>(g) * 4;
            if (at + 4 > gens.size()) break;
            const int amount = Le16(gens, at + 2);
            // If a generator repeats within a zone, the later amount replaces the earlier one.
            zone[Le16(gens, at)] = amount;
        }
        // Only the first zone can become global; any later zone lacking `last` is dropped.
        if (!zone.count(last)) {
            if (z == from) global = zone;
            continue;
        }
        if (global)
            for (const auto& [gen, amount] : *global) zone.emplace(gen, amount);
        zones.push_back(zone);
    }
    return zones;
}

std::optional<Font> Load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the soundfont " + path + " (Debian package fluid-soundfont-gm)";
        return std::nullopt;
    }
    Font font;
    font.path = path;
    std::map<std::string, std::vector<char>> tables;
    char head[12];
    // A RIFF file starts with "RIFF", a 32-bit size, then the form type, which must be "sfbk".
    if (!in.read(head, 12) || std::string(head, 4) != "RIFF" || std::string(head + 8, 4) != "sfbk") {
        error = path + " is not a soundfont";
        return std::nullopt;
    }
    // Top-level LIST chunks; inside them, the chunks we need by their ids.
    for (;;) {
        char chunk[12];
        if (!in.read(chunk, 8)) break;
        const std::vector<char> size8(chunk + 4, chunk + 8);
        const std::size_t size = Le32(size8, 0);
        // `at` is the position just after this chunk's id and size, so at + size is where its data
        // ends.
        const std::size_t at = static_cast<std::size_t>(in.tellg());
        if (std::string(chunk, 4) == "LIST" && in.read(chunk + 8, 4)) {
            const std::string list(chunk + 8, 4);
            std::size_t inner = at + 4;
            // Subchunks start after the 4-byte list type and are walked until no 8-byte header
            // fits before the list's end.
            while (inner + 8 <= at + size) {
                in.seekg(static_cast<std::streamoff>(inner));
                char sub[8];
                if (!in.read(sub, 8)) break;
                const std::size_t subSize = Le32(std::vector<char>(sub + 4, sub + 8), 0);
                const std::string id(sub, 4);
                if (list == "sdta" && id == "smpl") {
                    font.samplesAt = inner + 8;
                    font.samplesBytes = subSize;
                } else if (list == "pdta") {
                    std::vector<char>& table = tables[id];
                    table.resize(subSize);
                    // Tables of the pdta list are kept whole under their ids; a repeated id keeps
                    // only the last copy.
                    in.read(table.data(), static_cast<std::streamsize>(subSize));
                }
                inner += 8 + subSize + (subSize & 1);
            }
        }
        // A failed read sets the stream's fail state, which would stop every later seek and read;
        // clearing it lets the next top-level chunk be tried.
        in.clear();
        in.seekg(static_cast<std::streamoff>(at + size + (size & 1)));
    }
    for (const char* id : {"phdr", "pbag", "pgen", "inst", "ibag", "igen", "shdr"})
        if (tables[id].empty() || font.samplesBytes == 0) {
            error = path + " lacks its " + id + " table";
            return std::nullopt;
        }
    const std::vector<char>& phdr = tables["phdr"];
    // A phdr record is 38 bytes: preset number at 20, bank at 22, first bag at 24. A preset's bags
    // end where the next record's begin, so the last record only serves as that end. A later
    // preset with the same bank and number replaces an earlier one.
    for (std::size_t p = 0; p + 2 * 38 <= phdr.size(); p += 38)
        font.presets[{Le16(phdr, p + 22), Le16(phdr, p + 20)}] =
            Zones(tables["pbag"], tables["pgen"], Le16(phdr, p + 24), Le16(phdr, p + 38 + 24), kInstrument);
    const std::vector<char>& inst = tables["inst"];
    // An inst record is 22 bytes with its first bag at 20; as with presets, the last record only
    // marks where the one before it ends.
    for (std::size_t i = 0; i + 2 * 22 <= inst.size(); i += 22)
        font.instruments.push_back(
            Zones(tables["ibag"], tables["igen"], Le16(inst, i + 20), Le16(inst, i + 22 + 20), kSampleId));
    const std::vector<char>& shdr = tables["shdr"];
    for (std::size_t s = 0; s + 46 <= shdr.size(); s += 46) {
        SampleHeader h;
        h.name = Name(shdr, s);
        h.start = Le32(shdr, s + 20);
        h.end = Le32(shdr, s + 24);
        h.loopStart = Le32(shdr, s + 28);
        h.loopEnd = Le32(shdr, s + 32);
        h.rate = Le32(shdr, s + 36);
        h.originalPitch = static_cast<unsigned char>(shdr[s + 40]);
        const int correction = static_cast<unsigned char>(shdr[s + 41]);  // a signed byte
        // The stored byte is two's complement: 250 becomes -6 cents, 5 stays 5.
        h.correction = correction >= 128 ? correction - 256 : correction;
        h.type = Le16(shdr, s + 44);
        font.samples.push_back(h);
    }
    return font;
}

// The soundfont is loaded only on the first call; a failure is remembered, and every later call
// returns the same error without trying again.
const Font* TheFont(std::string& error) {
    static std::optional<Font> font;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        const char* path = std::getenv("MODGEN_SOUNDFONT");
        // A set but empty MODGEN_SOUNDFONT falls back to the default path.
        font = Load(path && *path ? path : kSoundfontPath, failure);
    }
    if (!font) error = failure;
    return font ? &*font : nullptr;
}

bool InRange(const Zone& zone, int generator, int value) {
    const auto it = zone.find(generator);
    if (it == zone.end()) return true;
    // A range packs its low bound in the low byte and its high bound in the high byte: 0x7F00
    // accepts 0 to 127. A zone without the generator accepts every value.
    return value >= (it->second & 0xFF) && value <= (it->second >> 8);
}

int Amount(const Zone& zone, int generator, int fallback = 0) {
    const auto it = zone.find(generator);
    // Generator amounts are signed 16-bit: a stored 65526 reads as -10.
    return it == zone.end() ? fallback : static_cast<std::int16_t>(it->second);
}

}  // namespace

bool FindFontSample(int bank, int preset, int key, int velocity, bool right, FontSample& out,
                    std::string& error) {
    const Font* font = TheFont(error);
    if (!font) return false;
    const auto found = font->presets.find({bank, preset});
    if (found == font->presets.end()) {
        error = "the soundfont has no preset " + std::to_string(preset) + " in bank " + std::to_string(bank);
        return false;
    }
    // Zones are tried in the file's order, and the first preset zone and instrument zone that
    // accept the key and velocity decide the sample.
    for (const Zone& presetZone : found->second) {
        const int instrument = Amount(presetZone, kInstrument);
        if (!InRange(presetZone, kKeyRange, key) || !InRange(presetZone, kVelocityRange, velocity) ||
            instrument < 0 || static_cast<std::size_t>(instrument) >= font->instruments.size())
            continue;
        for (const Zone& zone : font->instruments[static_cast<std::size_t>(instrument)]) {
            const int id = Amount(zone, kSampleId);
            if (!InRange(zone, kKeyRange, key) || !InRange(zone, kVelocityRange, velocity) || id < 0 ||
                static_cast<std::size_t>(id) >= font->samples.size())
                continue;
            const SampleHeader& h = font->samples[static_cast<std::size_t>(id)];
            // With `right`, only type 2 samples qualify; without it, any other type does, mono or
            // left.
            if ((h.type == 2) != right || (h.type & 0x8000)) continue;
            const long start = static_cast<long>(h.start) + Amount(zone, kStartOffset) +
                               32768L * Amount(zone, kStartCoarseOffset);
            const long end =
                static_cast<long>(h.end) + Amount(zone, kEndOffset) + 32768L * Amount(zone, kEndCoarseOffset);
            const long loopStart = static_cast<long>(h.loopStart) + Amount(zone, kLoopStartOffset) +
                                   32768L * Amount(zone, kLoopStartCoarseOffset);
            const long loopEnd = static_cast<long>(h.loopEnd) + Amount(zone, kLoopEndOffset) +
                                 32768L * Amount(zone, kLoopEndCoarseOffset);
            // Each sample point is 2 bytes, so end * 2 must not pass the smpl chunk's size.
            if (start < 0 || end <= start || static_cast<std::size_t>(end) * 2 > font->samplesBytes) {
                error = "the soundfont's sample " + h.name + " lies outside its data";
                return false;
            }
            out = FontSample{};
            out.name = h.name;
            out.rate = h.rate;
            // The zone's root key overrides when present (the -1 fallback marks its absence);
            // otherwise the recording's own pitch is used, or 60 if that is above 127.
            const int rootKey = Amount(zone, kRootKey, -1) >= 0
                                    ? Amount(zone, kRootKey)
                                    : (h.originalPitch <= 127 ? h.originalPitch : 60);
            // The soundfont tunes each recording with its correction and the zones' coarse and fine tuning;
            // what it plays for the root key is taken as in tune, so the data sounds that much off it.
            const double tune = 100.0 * (Amount(zone, kCoarseTune) + Amount(presetZone, kCoarseTune)) +
                                Amount(zone, kFineTune) + Amount(presetZone, kFineTune) + h.correction;
            // With root key 60 and 85 cents of tuning, pitch is 59.15.
            out.pitch = rootKey - tune / 100.0;
            // Scale tuning is cents per key, 100 by default: key 64 gives 59.15 + (4 × 100 + 85) /
            // 100 = 64.0, the key itself.
            out.keyPitch = out.pitch + ((key - rootKey) * Amount(zone, kScaleTuning, 100) + tune) / 100.0;
            // Modes 1 and 3 loop; 0 and 2 play once. A loop is kept only if it lies inside the
            // played span and is more than two points long, and is then stored relative to start.
            const int mode = Amount(zone, kSampleModes) & 3;
            if ((mode == 1 || mode == 3) && loopStart >= start && loopEnd > loopStart + 2 && loopEnd <= end) {
                out.loopStart = static_cast<std::size_t>(loopStart - start);
                out.loopEnd = static_cast<std::size_t>(loopEnd - start);
            }
            // The file is opened again for each sample found.
            std::ifstream in(font->path, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(font->samplesAt + static_cast<std::size_t>(start) * 2));
            std::vector<char> raw(static_cast<std::size_t>(end - start) * 2);
            if (!in.read(raw.data(), static_cast<std::streamsize>(raw.size()))) {
                error = "cannot read the soundfont's sample " + h.name;
                return false;
            }
            out.data.resize(raw.size() / 2);
            for (std::size_t i = 0; i < out.data.size(); ++i)
                out.data[i] = static_cast<float>(static_cast<std::int16_t>(Le16(raw, 2 * i))) / 32768.0f;
            return true;
        }
    }
    // Reached when the preset exists but no zone of it, or of its instruments, gives a usable
    // sample for this key, velocity and side.
    error = "the soundfont's preset " + std::to_string(preset) + " in bank " + std::to_string(bank) +
            " plays nothing at key " + std::to_string(key);
    return false;
}

}  // namespace modgen
