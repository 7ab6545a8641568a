// Owns music-figures: renders modules with the player's settings and prints how they measure as music
// (loops, timbre motion, percussion, brightness, dynamics, density, form) and as sound (loudness, peaks,
// clipping, clicks), ours beside modules people made by hand, with the disk's goals checked at the end.
//
//   music-figures                      the ten modules in mods/ and every reference module installed
//   music-figures FILE...              those files only (MOD or XM)
//   music-figures --wav DIR [FILE...]  also writes each first pass as a 16-bit WAV into DIR
//   music-figures --instruments FILE...  the tuning of each instrument alone
//
// What each column means is written in docs/MUSIC.md; the code below says how it is computed.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/tracks.h"

namespace fs = std::filesystem;

namespace {

// The rate of every render below and the divisor of every frame-to-second conversion; bin numbers
// such as 5000 * 2048 / kRate follow from it.
constexpr int kRate = 44100;
constexpr double kPi = 3.141592653589793;

// The disk's tracks in the catalogue's order; the figures of these ten are checked against the disk's goals.
const std::vector<std::string> kOurs = [] {
    std::vector<std::string> names;
    // Only the file name is kept, so that main can both build mods/<name> itself and recognise a
    // path given on the command line by its name.
    for (const char* file : TrackTableFiles) names.push_back(fs::path(file).filename().string());
    return names;
}();

// Human-made modules from Debian packages that `make test` installs (scripts/deps.sh).
const std::vector<std::pair<fs::path, std::string>> kReferenceFolders = {
    {"/usr/share/games/heroes/mod", ".xm"},
    {"/usr/share/games/tecnoballz/musics", ".mod"},
};

// Reads the whole file; a missing file gives an empty vector, which ReadMod and ReadXm then reject
// on their size checks.
std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- the module's own data, read from its bytes (MOD and XM) --------------------------------------------

struct Sample {
    std::vector<float> data;  // -1..1
    std::size_t loopStart = 0;
    std::size_t loopLength = 0;  // 0: plays once
    // The loop plays back and forth: SampleFlux turns at both ends, and ClickingSamples treats its
    // seam as no jump.
    bool pingPong = false;
    // The XM semitone shift that PlayedRate adds to the note; MOD leaves it at 0.
    int relativeNote = 0;
    int finetune = 0;  // MOD: -8..7 eighths of a semitone; XM: -128..127 128ths
};

// One channel of one row, reduced to what the note counting in Measure uses.
struct Cell {
    int note = 0;  // MOD: the period; XM: 1..96, 97 key off
    int instrument = 0;
    int volume = -1;     // a volume the row sets (effect C or the XM volume column), -1 none
    bool slide = false;  // tone portamento: the running note glides, no new note starts
    bool cut = false;    // C00, ECx, or key off: the note stops sounding
};

// Both readers fill this; patterns are kept by pattern number rather than by order, so Measure
// looks them up by the pattern the decoder reports for each row.
struct Song {
    bool xm = false;
    int channels = 4;
    std::vector<std::vector<std::vector<Cell>>> patterns;  // [pattern][row][channel]
    std::vector<Sample> samples;                           // MOD: by sample number - 1
    std::vector<std::array<int, 96>> keymaps;              // XM: instrument -> note -> index in samples
    std::vector<int> firstSample;                          // XM: instrument -> its first sample's index
};

// Big-endian 16-bit read, the MOD byte order; callers must keep at + 1 inside b.
int Word(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] << 8 | b[at + 1];
}

// Little-endian 32-bit read for XM; the top byte is shifted as unsigned so that a set high bit
// never passes through a negative int.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

int Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8;
}

// Reads a 31-sample MOD: the tag, the order list, the 64-row patterns of 4-byte cells, then the
// sample data in header order. It returns false on an unknown tag or a cut-off pattern block,
// while sample data cut off by the end of the file only makes that sample shorter.
bool ReadMod(const std::vector<std::uint8_t>& b, Song& song) {
    // Pattern data starts at 1084, after the four-byte tag at 1080 that sets the channel count.
    if (b.size() < 1084) return false;
    const std::string tag(b.begin() + 1080, b.begin() + 1084);
    if (tag == "M.K." || tag == "M!K!" || tag == "FLT4" || tag == "4CHN")
        song.channels = 4;
    else if (tag == "6CHN")
        song.channels = 6;
    else if (tag == "8CHN")
        song.channels = 8;
    else
        return false;
    int patterns = 0;
    // The pattern count is the highest of the 128 order entries at 952 plus one, so orders 0, 3, 1
    // give 4 patterns; each of them is read whether it is played or not.
    for (int i = 0; i < 128; ++i) patterns = std::max(patterns, b[952 + static_cast<std::size_t>(i)] + 1);
    std::size_t at = 1084;
    for (int p = 0; p < patterns; ++p) {
        std::vector<std::vector<Cell>> rows(64, std::vector<Cell>(static_cast<std::size_t>(song.channels)));
        for (auto& row : rows)
            for (Cell& cell : row) {
                if (at + 4 > b.size()) return false;
                // Period: low nibble of byte 0 with byte 1. Instrument: high nibble of byte 0 with
                // high nibble of byte 2. For example, bytes 0x1A 0x2B 0x3C give period 0xA2B and
                // instrument 0x13.
                cell.note = (b[at] & 0x0F) << 8 | b[at + 1];
                cell.instrument = (b[at] & 0xF0) | b[at + 2] >> 4;
                const int command = b[at + 2] & 0x0F;
                const int parameter = b[at + 3];
                // Effect C sets a volume, capped at 64; commands 3 and 5 glide instead of starting
                // a note; C00 and ECx cut the note.
                if (command == 0xC) cell.volume = std::min(parameter, 64);
                cell.slide = command == 0x3 || command == 0x5;
                cell.cut = (command == 0xC && parameter == 0) || (command == 0xE && parameter >> 4 == 0xC);
                at += 4;
            }
        song.patterns.push_back(std::move(rows));
    }
    for (int s = 0; s < 31; ++s) {
        // Sample headers are 30 bytes each, starting at offset 20; length, loop start and loop
        // length are stored in words, hence the doubling.
        const std::size_t h = 20 + static_cast<std::size_t>(s) * 30;
        Sample sample;
        const std::size_t length = static_cast<std::size_t>(Word(b, h + 22)) * 2;
        // Finetune is a signed nibble, so 8..15 become -8..-1: 0x0E gives -2.
        sample.finetune = (b[h + 24] & 0x0F) >= 8 ? (b[h + 24] & 0x0F) - 16 : (b[h + 24] & 0x0F);
        const std::size_t loopLength = static_cast<std::size_t>(Word(b, h + 28)) * 2;
        // A loop of 2 bytes or less counts as none, and the sample plays once.
        if (loopLength > 2) {
            sample.loopStart = static_cast<std::size_t>(Word(b, h + 26)) * 2;
            sample.loopLength = loopLength;
        }
        // Signed 8-bit points scaled to -1..1, stopping at the end of the file, which leaves a
        // shorter sample.
        for (std::size_t i = 0; i < length && at + i < b.size(); ++i)
            sample.data.push_back(static_cast<float>(static_cast<std::int8_t>(b[at + i])) / 128.0f);
        at += length;
        // A loop that runs past the data actually read is dropped, so later code never indexes
        // beyond it.
        if (sample.loopStart + sample.loopLength > sample.data.size()) sample.loopLength = 0;
        song.samples.push_back(std::move(sample));
    }
    return true;
}

// Reads an XM: the header, the packed patterns, then the instruments, each with its sample headers
// followed by delta-coded data. It returns false when the signature, a pattern header or a sample
// header lies past the end; a cut-off instrument list just ends early.
bool ReadXm(const std::vector<std::uint8_t>& b, Song& song) {
    if (b.size() < 336 || std::string(b.begin(), b.begin() + 17) != "Extended Module: ") return false;
    song.xm = true;
    // The header size is counted from offset 60, so patterns begin at 60 + headerSize.
    const std::size_t headerSize = Le32(b, 60);
    song.channels = Le16(b, 68);
    const int patterns = Le16(b, 70);
    const int instruments = Le16(b, 72);
    std::size_t at = 60 + headerSize;
    for (int p = 0; p < patterns; ++p) {
        if (at + 9 > b.size()) return false;
        // The pattern header holds its own length, the row count at +5 and the packed size at +7;
        // packed data follows the header, and a packed size of 0 leaves every cell empty.
        const std::size_t length = Le32(b, at);
        const int rows = Le16(b, at + 5);
        const std::size_t packed = static_cast<std::size_t>(Le16(b, at + 7));
        std::size_t d = at + length;
        const std::size_t end = d + packed;
        std::vector<std::vector<Cell>> cells(static_cast<std::size_t>(rows),
                                             std::vector<Cell>(static_cast<std::size_t>(song.channels)));
        for (int r = 0; r < rows && packed; ++r)
            for (Cell& cell : cells[static_cast<std::size_t>(r)]) {
                if (d >= end || d >= b.size()) break;
                int fields = 0x1F;
                // A byte with the high bit set is a mask saying which of the five fields follow.
                // Otherwise the byte is itself the note and all five fields follow. take reads a
                // field only when its bit is set and gives 0 otherwise or past the end of the
                // file.
                if (b[d] & 0x80) fields = b[d++] & 0x1F;
                auto take = [&](int bit) { return (fields & bit) && d < b.size() ? b[d++] : 0; };
                const int note = take(1);
                const int instrument = take(2);
                const int volume = take(4);
                const int command = take(8);
                const int parameter = take(16);
                cell.note = note;
                cell.instrument = instrument;
                // Volume column values 0x10..0x50 set volume 0..64; 0xF0 and above is the column's
                // tone portamento.
                if (volume >= 0x10 && volume <= 0x50) cell.volume = volume - 0x10;
                if (command == 0xC) cell.volume = std::min(parameter, 64);
                cell.slide = command == 0x3 || command == 0x5 || volume >= 0xF0;
                // Note 97 is key off.
                cell.cut = note == 97 || (command == 0xC && parameter == 0) ||
                           (command == 0xE && parameter >> 4 == 0xC);
            }
        song.patterns.push_back(std::move(cells));
        // The next pattern starts after the packed data, however much of it the cell loop used.
        at = end;
    }
    for (int i = 0; i < instruments; ++i) {
        if (at + 29 > b.size()) break;
        // The instrument header size is at +0 and the sample count at +27; an instrument with no
        // samples gets an all-zero keymap and only its header is skipped.
        const std::size_t size = Le32(b, at);
        const int count = Le16(b, at + 27);
        std::array<int, 96> keymap{};
        song.firstSample.push_back(static_cast<int>(song.samples.size()));
        if (count == 0) {
            song.keymaps.push_back(keymap);
            at += size;
            continue;
        }
        // The sample header size is at +29 and the 96-entry note-to-sample table at +33; each
        // entry is made absolute by adding the index that the instrument's first sample is about
        // to get.
        const std::size_t sampleHeader = Le32(b, at + 29);
        for (std::size_t k = 0; k < 96; ++k)
            keymap[k] = static_cast<int>(song.samples.size()) + b[at + 33 + k];
        song.keymaps.push_back(keymap);
        // All of an instrument's sample headers come before any of its data, so their lengths are
        // kept in sizes for the second pass that reads the data.
        std::size_t h = at + size;
        std::vector<std::pair<std::size_t, bool>> sizes;
        for (int s = 0; s < count; ++s, h += sampleHeader) {
            if (h + 40 > b.size()) return false;
            Sample sample;
            const std::size_t length = Le32(b, h);
            const int type = b[h + 14];
            const bool wide = type & 0x10;
            const std::size_t unit = wide ? 2 : 1;
            // The loop type is in the low two bits; loop values are in bytes, divided by 2 for
            // 16-bit samples to count points.
            if ((type & 3) && Le32(b, h + 8) >= unit) {
                sample.loopStart = Le32(b, h + 4) / unit;
                sample.loopLength = Le32(b, h + 8) / unit;
                sample.pingPong = (type & 3) == 2;
            }
            // Finetune and relative note are signed bytes.
            sample.finetune = static_cast<std::int8_t>(b[h + 13]);
            sample.relativeNote = static_cast<std::int8_t>(b[h + 16]);
            sizes.emplace_back(length, wide);
            song.samples.push_back(std::move(sample));
        }
        for (std::size_t s = 0; s < sizes.size(); ++s) {
            Sample& sample = song.samples[song.samples.size() - sizes.size() + s];
            const auto [length, wide] = sizes[s];
            int last = 0;
            // The data are deltas: each point is the running sum wrapped to the sample's width, so
            // 8-bit deltas 10 and 250 give 10, then 4.
            for (std::size_t j = 0; j + (wide ? 1 : 0) < length && h + j < b.size(); j += wide ? 2 : 1) {
                if (wide) {
                    last = static_cast<std::int16_t>(last + static_cast<std::int16_t>(Le16(b, h + j)));
                    sample.data.push_back(static_cast<float>(last) / 32768.0f);
                } else {
                    last = static_cast<std::int8_t>(last + static_cast<std::int8_t>(b[h + j]));
                    sample.data.push_back(static_cast<float>(last) / 128.0f);
                }
            }
            // h moves on by the stored byte length even if the file ended early, so the next
            // sample starts where the headers place it.
            h += length;
            if (sample.loopStart + sample.loopLength > sample.data.size()) sample.loopLength = 0;
        }
        // The next instrument follows this one's last sample data.
        at = h;
    }
    return true;
}

// The rate a note plays its sample at, in sample points a second.
double PlayedRate(const Song& song, const Sample& sample, int note) {
    // MOD: the constant divided by twice the period, with finetune in eighths of a semitone (96ths
    // of an octave); period 428 with finetune 0 gives about 8287 points a second.
    if (!song.xm) return 7093789.2 / (2.0 * note) * std::pow(2.0, sample.finetune / 96.0);
    // XM: linear pitch, where note 49 plays at 8363 points a second and each semitone is a factor
    // of 2^(1/12); note 61 with relative note 0 gives 16726.
    return 8363.0 * std::pow(2.0, (note - 49 + sample.relativeNote + sample.finetune / 128.0) / 12.0);
}

// ---- rendering with the player's settings --------------------------------------------------------------

struct RowVisit {
    // Seconds of rendered audio before the row starts.
    double time;
    int pattern;
    int row;
};

struct Render {
    std::vector<float> audio;  // interleaved stereo, as the decoder gives it (before the player's clamp)
    std::vector<RowVisit> rows;
    double seconds = 0.0;
    double wrapSpikes = 0.0;  // isolated spikes within 20 ms of the jump back
};

// The decoder settings the player uses, so the figures describe what the disk plays: 60 % stereo
// separation, a 4-tap interpolation filter, no dither and no Amiga resampler emulation.
void UsePlayerSettings(openmpt::module& mod) {
    mod.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 60);
    mod.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 4);
    mod.set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, -1);
    mod.set_render_param(openmpt::module::RENDER_MASTERGAIN_MILLIBEL, 0);
    mod.ctl_set_integer("dither", 0);
    mod.ctl_set_boolean("render.resampler.emulate_amiga", false);
}

// ---- spectra -------------------------------------------------------------------------------------------

void Fft(std::vector<std::complex<double>>& a) {
    // In-place radix-2 FFT; n must be a power of two, which every caller keeps.
    const std::size_t n = a.size();
    // Bit-reversal permutation: j steps through i's bit-reversed values by a carry run from the
    // top bit down, and swapping only when i < j swaps each pair once.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Butterflies over blocks of 2, 4, ... n, the twiddle w turning by e^(-2πi/len) at each step.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * kPi / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// Power spectra of Hann-windowed frames of `size` points every `hop`, zero-padded to `fftSize`.
std::vector<std::vector<float>> Spectrogram(const std::vector<float>& x, std::size_t size, std::size_t hop,
                                            std::size_t fftSize) {
    std::vector<std::vector<float>> frames;
    // Periodic Hann window, divided by size rather than size - 1.
    std::vector<double> window(size);
    for (std::size_t i = 0; i < size; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(size));
    std::vector<std::complex<double>> buffer(fftSize);
    // Only whole frames count: a tail shorter than size is dropped, and a signal shorter than size
    // gives no frames at all.
    for (std::size_t start = 0; start + size <= x.size(); start += hop) {
        std::fill(buffer.begin(), buffer.end(), 0.0);
        for (std::size_t i = 0; i < size; ++i) buffer[i] = x[start + i] * window[i];
        Fft(buffer);
        std::vector<float> power(fftSize / 2 + 1);
        // Power of bins 0..fftSize/2, the non-negative frequencies of a real input.
        for (std::size_t k = 0; k < power.size(); ++k) power[k] = static_cast<float>(std::norm(buffer[k]));
        frames.push_back(std::move(power));
    }
    return frames;
}

// Reorders v; for an even count it returns the upper of the two middle values.
float Median(std::vector<float>& v) {
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// Harmonic/percussive split by median filtering (17 frames across time, 17 bins across frequency) with
// soft masks: the share of the energy that belongs to the percussive part.
double PercussiveShare(const std::vector<std::vector<float>>& frames) {
    constexpr int kSpan = 8;
    const int count = static_cast<int>(frames.size());
    if (count == 0) return 0.0;
    const int bins = static_cast<int>(frames[0].size());
    // Magnitudes, the square roots of the powers, feed the median filters, while the share itself
    // is still weighted by power.
    std::vector<float> mags(static_cast<std::size_t>(count) * static_cast<std::size_t>(bins));
    for (int t = 0; t < count; ++t)
        for (int k = 0; k < bins; ++k)
            mags[static_cast<std::size_t>(t * bins + k)] =
                std::sqrt(frames[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)]);
    double percussive = 0.0;
    double total = 0.0;
    std::vector<float> window;
    for (int t = 0; t < count; ++t)
        for (int k = 0; k < bins; ++k) {
            window.clear();
            for (int u = std::max(0, t - kSpan); u <= std::min(count - 1, t + kSpan); ++u)
                window.push_back(mags[static_cast<std::size_t>(u * bins + k)]);
            // h is the median across time in this bin, steady sound; p is the median across
            // frequency in this frame, broadband sound.
            const double h = Median(window);
            window.clear();
            for (int j = std::max(0, k - kSpan); j <= std::min(bins - 1, k + kSpan); ++j)
                window.push_back(mags[static_cast<std::size_t>(t * bins + j)]);
            const double p = Median(window);
            const double energy = frames[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)];
            // Soft mask p²/(h²+p²): with h = 1 and p = 2, 0.8 of this bin's energy goes to the
            // percussive part.
            const double mask = h * h + p * p > 0 ? p * p / (h * h + p * p) : 0.0;
            percussive += mask * energy;
            total += energy;
        }
    return total > 0 ? percussive / total : 0.0;
}

// ---- loudness (ITU-R BS.1770 / EBU R128) ----------------------------------------------------------------

struct Biquad {
    // Transposed direct form II: a1 and a2 enter with a minus sign, and z1 and z2 carry state
    // between calls, so each channel and stage needs its own instance.
    double b0, b1, b2, a1, a2;
    double z1 = 0.0, z2 = 0.0;
    double Run(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// The K-weighting: a high shelf and a high-pass, designed for the rate.
std::array<Biquad, 2> KWeighting(double rate) {
    // Bilinear transform prewarped by k = tan(π f / rate); each coefficient set is divided by a0
    // so that the leading denominator term is 1.
    double k = std::tan(kPi * 1681.974450955533 / rate);
    const double q1 = 0.7071752369554196;
    const double vh = std::pow(10.0, 3.999843853973347 / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1.0 + k / q1 + k * k;
    const Biquad shelf{(vh + vb * k / q1 + k * k) / a0, 2.0 * (k * k - vh) / a0,
                       (vh - vb * k / q1 + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
                       (1.0 - k / q1 + k * k) / a0};
    k = std::tan(kPi * 38.13547087602444 / rate);
    const double q2 = 0.5003270373238773;
    a0 = 1.0 + k / q2 + k * k;
    // The high-pass numerator 1, -2, 1 is left unnormalised.
    const Biquad highPass{1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q2 + k * k) / a0};
    return {shelf, highPass};
}

// Mean square to LUFS, floored at 1e-20 so that silence gives about -200.7 rather than minus
// infinity.
double Lufs(double meanSquare) {
    return -0.691 + 10.0 * std::log10(std::max(meanSquare, 1e-20));
}

struct Loudness {
    // -70 stays when no block passes the gates, as for silence.
    double integrated = -70.0;
    double range = 0.0;
};

Loudness MeasureLoudness(const std::vector<float>& audio) {
    // Mean squares of the K-weighted signal in 100 ms steps, both channels summed.
    std::array<std::array<Biquad, 2>, 2> filters = {KWeighting(kRate), KWeighting(kRate)};
    // A step is 4410 frames, 100 ms. The sum covers both channels but is divided by the step
    // length only, so a step holds the sum of the two channels' mean squares. A trailing part step
    // is dropped.
    const std::size_t step = kRate / 10;
    std::vector<double> steps;
    double sum = 0.0;
    const std::size_t frames = audio.size() / 2;
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < 2; ++c) {
            const double y = filters[c][1].Run(filters[c][0].Run(audio[2 * i + c]));
            sum += y * y;
        }
        if ((i + 1) % step == 0) {
            steps.push_back(sum / static_cast<double>(step));
            sum = 0.0;
        }
    }
    // blocks(4) gives 400 ms windows and blocks(30) 3 s windows, each the mean of consecutive
    // steps and sliding one step at a time.
    auto blocks = [&](std::size_t length) {
        std::vector<double> out;
        for (std::size_t i = 0; i + length <= steps.size(); ++i)
            out.push_back(std::accumulate(steps.begin() + static_cast<std::ptrdiff_t>(i),
                                          steps.begin() + static_cast<std::ptrdiff_t>(i + length), 0.0) /
                          static_cast<double>(length));
        return out;
    };
    // Two gates: blocks at or below -70 LUFS go first, then those at or below the loudness of the
    // remaining mean plus relative.
    auto gated = [](const std::vector<double>& in, double relative) {
        std::vector<double> kept;
        for (double m : in)
            if (Lufs(m) > -70.0) kept.push_back(m);
        if (kept.empty()) return kept;
        const double gate =
            Lufs(std::accumulate(kept.begin(), kept.end(), 0.0) / static_cast<double>(kept.size())) +
            relative;
        std::vector<double> out;
        for (double m : kept)
            if (Lufs(m) > gate) out.push_back(m);
        return out;
    };
    Loudness result;
    // Integrated loudness: 400 ms blocks behind a -10 LU relative gate, then the LUFS of the kept
    // blocks' mean square.
    const std::vector<double> momentary = gated(blocks(4), -10.0);
    if (!momentary.empty())
        result.integrated = Lufs(std::accumulate(momentary.begin(), momentary.end(), 0.0) /
                                 static_cast<double>(momentary.size()));
    std::vector<double> shortTerm = gated(blocks(30), -20.0);
    // The range needs two short-term values; it is the 95th minus the 10th percentile of their
    // loudness with indices rounded, so 21 values use indices 19 and 2.
    if (shortTerm.size() > 1) {
        for (double& m : shortTerm) m = Lufs(m);
        std::sort(shortTerm.begin(), shortTerm.end());
        auto at = [&](double p) {
            return shortTerm[static_cast<std::size_t>(p * static_cast<double>(shortTerm.size() - 1) + 0.5)];
        };
        result.range = at(0.95) - at(0.10);
    }
    return result;
}

// ---- clicks --------------------------------------------------------------------------------------------

// Isolated spikes: a second difference of the mono mix far above both the 6 ms before and the 6 ms after
// it. A discontinuity in a smooth signal is one; so is a drum that starts on a hard edge.
std::vector<std::size_t> Spikes(const std::vector<float>& audio, std::size_t from, std::size_t to) {
    // e holds the second difference of the mono mix and stays zero before from and for the first
    // two frames.
    const std::size_t frames = audio.size() / 2;
    to = std::min(to, frames);
    std::vector<double> e(frames, 0.0);
    for (std::size_t i = std::max<std::size_t>(from, 2); i < to; ++i) {
        auto mono = [&](std::size_t n) { return 0.5 * (audio[2 * n] + audio[2 * n + 1]); };
        e[i] = mono(i) - 2.0 * mono(i - 1) + mono(i - 2);
    }
    // side is 264 frames (6 ms) and gap 22, so each level is taken over the 242 frames on one
    // side, leaving out those nearest i.
    const std::size_t side = kRate * 6 / 1000;
    const std::size_t gap = kRate / 2000;
    auto level = [&](std::size_t a, std::size_t b) {
        double s = 0.0;
        for (std::size_t i = a; i < b; ++i) s += e[i] * e[i];
        return std::sqrt(s / static_cast<double>(std::max<std::size_t>(1, b - a)));
    };
    std::vector<std::size_t> found;
    for (std::size_t i = std::max(from, side + 2); i + side < to; ++i) {
        const double v = std::fabs(e[i]);
        // Below 0.02 nothing counts as a spike, and a candidate within 882 frames (20 ms) of the
        // last one found is skipped.
        if (v < 0.02) continue;
        if (!found.empty() && i - found.back() < kRate / 50) continue;
        // A spike must stand 8 times above the RMS on both sides.
        if (v > 8.0 * level(i - side, i - gap) && v > 8.0 * level(i + gap, i + side)) found.push_back(i);
    }
    return found;
}

// Samples that would click by themselves: a loop whose seam jumps further than any step inside it, or a
// one-shot that ends far from zero.
int ClickingSamples(const Song& song) {
    int count = 0;
    for (const Sample& s : song.samples) {
        // Samples under 4 points are skipped.
        if (s.data.size() < 4) continue;
        if (s.loopLength > 2) {
            float inside = 0.0f;
            // inside is the largest step between neighbouring points of the loop; the seam is the
            // jump from its last point back to its first, and 0 for ping-pong, which turns instead
            // of jumping.
            for (std::size_t i = s.loopStart + 1; i < s.loopStart + s.loopLength; ++i)
                inside = std::max(inside, std::fabs(s.data[i] - s.data[i - 1]));
            const float seam =
                s.pingPong ? 0.0f : std::fabs(s.data[s.loopStart] - s.data[s.loopStart + s.loopLength - 1]);
            // The seam clicks when it exceeds 1.5 times that step plus 2/128: with inside at 0.1,
            // a seam up to about 0.166 passes.
            if (seam > 1.5f * inside + 2.0f / 128.0f) ++count;
        } else if (std::fabs(s.data.back()) > 8.0f / 128.0f) {
            ++count;
        }
    }
    return count;
}

// ---- timbre while a note sustains ----------------------------------------------------------------------

// The mean half-L1 distance between successive normalised spectra (50 ms frames every 25 ms of played
// time) of a sample as a note plays it, from 50 ms after the onset for `seconds`: 0 for a frozen loop,
// 1 for a spectrum that changes completely from frame to frame.
double SampleFlux(const Sample& s, double rate, double seconds) {
    // One output point per sample point, taken as played at rate points a second, so the frame
    // lengths below are in played time.
    const std::size_t points = static_cast<std::size_t>(seconds * rate);
    std::vector<float> played;
    std::size_t pos = 0;
    int direction = 1;
    for (std::size_t i = 0; i < points; ++i) {
        // A one-shot stops at its end, and the flux then covers only what was played.
        if (pos >= s.data.size()) break;
        played.push_back(s.data[pos]);
        if (s.loopLength && s.pingPong) {
            const std::size_t end = s.loopStart + s.loopLength;
            // Ping-pong turns at the last loop point and at loopStart, so each end point is played
            // once per turn.
            if (direction > 0 && pos + 1 >= end)
                direction = -1;
            else if (direction < 0 && pos <= s.loopStart)
                direction = 1;
            pos = static_cast<std::size_t>(static_cast<long>(pos) + direction);
        } else {
            ++pos;
            // A forward loop jumps back to loopStart past its end.
            if (s.loopLength && pos >= s.loopStart + s.loopLength) pos = s.loopStart;
        }
    }
    // The first 50 ms, the attack, are cut; a note too short to outlast them gives 0.
    const std::size_t skip = static_cast<std::size_t>(0.05 * rate);
    if (played.size() <= skip) return 0.0;
    played.erase(played.begin(), played.begin() + static_cast<std::ptrdiff_t>(skip));
    // A frame is 50 ms of played time, at least 16 points, padded to the next power of two: rate
    // 8287 gives 414 points in a 512-point FFT, with a hop of 207.
    const std::size_t size = std::max<std::size_t>(16, static_cast<std::size_t>(0.05 * rate));
    std::size_t fftSize = 16;
    while (fftSize < size) fftSize *= 2;
    const auto frames = Spectrogram(played, size, size / 2, fftSize);
    if (frames.size() < 2) return 0.0;
    double flux = 0.0;
    std::vector<double> previous;
    int pairs = 0;
    for (const auto& frame : frames) {
        std::vector<double> mag(frame.size());
        double total = 0.0;
        for (std::size_t k = 0; k < frame.size(); ++k) total += mag[k] = std::sqrt(frame[k]);
        // A silent frame has no distribution; it also breaks the chain, so the next frame is not
        // compared against an older one.
        if (total <= 1e-9) {
            previous.clear();
            continue;
        }
        // Magnitudes are normalised to sum to 1, so the half L1 distance stays between 0 and 1.
        for (double& m : mag) m /= total;
        if (!previous.empty()) {
            double d = 0.0;
            for (std::size_t k = 0; k < mag.size(); ++k) d += std::fabs(mag[k] - previous[k]);
            flux += 0.5 * d;
            ++pairs;
        }
        previous = std::move(mag);
    }
    return pairs ? flux / pairs : 0.0;
}

// ---- what gives a tool-made module away ----------------------------------------------------------------

// Tuning against A440 equal temperament: the spectral peaks between 100 and 2,000 Hz of 8192-point frames
// (zero-padded four times, each peak placed by a parabola through its log magnitudes), each peak's distance
// from the nearest tempered semitone taken as an angle on a 100-cent circle and weighted by its power. The
// circular mean is the tuning in cents; the resultant's length (0..1) says how much of the pitch agrees.
constexpr double kNoiseFlatness = 0.3;

// cents lie in -50..50, from the circular mean; agreement is 0..1.
struct Tuning {
    double cents = 0.0;
    double agreement = 0.0;
};

Tuning MeasureTuning(const std::vector<float>& mono) {
    constexpr std::size_t kSize = 8192;
    // Frames of 8192 points (about 186 ms) every 4096, padded to 32768, so a bin is about 1.35 Hz
    // before the parabola refines a peak.
    constexpr std::size_t kPad = 4 * kSize;
    const auto frames = Spectrogram(mono, kSize, kSize / 2, kPad);
    const double binHz = static_cast<double>(kRate) / kPad;
    // lo and hi are bins 74 and 1486.
    const std::size_t lo = static_cast<std::size_t>(100.0 / binHz);
    const std::size_t hi = static_cast<std::size_t>(2000.0 / binHz);
    double re = 0.0, im = 0.0, weights = 0.0;
    for (const auto& power : frames) {
        float loudest = 0.0f;
        for (std::size_t k = lo; k <= hi; ++k) loudest = std::max(loudest, power[k]);
        // Silent frames are skipped.
        if (loudest <= 1e-9f) continue;
        for (std::size_t k = lo; k <= hi; ++k) {
            const float p = power[k];
            // A peak: above its four neighbours each side, and within 40 dB of the frame's loudest.
            if (p < loudest * 1e-4f) continue;
            bool peak = true;
            // A peak must be strictly above all four neighbours on each side, so a flat top of two
            // equal bins is not one.
            for (std::size_t j = k - 4; j <= k + 4 && peak; ++j) peak = j == k || power[j] < p;
            if (!peak) continue;
            const double a = std::log(std::max(power[k - 1], 1e-20f));
            const double b = std::log(p);
            const double c = std::log(std::max(power[k + 1], 1e-20f));
            // The vertex of a parabola through the three log powers, an offset of -0.5..0.5 bin,
            // used only when they curve downward.
            const double offset = a - 2 * b + c < 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
            const double hz = (static_cast<double>(k) + offset) * binHz;
            const double cents = 1200.0 * std::log2(hz / 440.0);
            // The distance to the nearest tempered semitone, -50..50 cents, as a fraction of a
            // turn: 446 Hz is 23.4 cents above A, 0.234 of a turn.
            const double angle = 2.0 * kPi * (cents - 100.0 * std::round(cents / 100.0)) / 100.0;
            // Weighted by power, so loud partials dominate; on a circle, +49 and -49 cents lie
            // close together instead of averaging to 0.
            re += p * std::cos(angle);
            im += p * std::sin(angle);
            weights += p;
        }
    }
    Tuning t;
    if (weights <= 0.0) return t;
    // agreement is 1 when every peak has the same offset and tends toward 0 as the offsets spread
    // round the circle.
    t.cents = 100.0 * std::atan2(im, re) / (2.0 * kPi);
    t.agreement = std::hypot(re, im) / weights;
    return t;
}

// The sound's tells, from 2048-point power spectra every 512 points of the mono mix.
struct Tells {
    double noiseFrames = 0.0;  // % of sounding frames whose 5-20 kHz band is flat noise carrying >= 1 %
    double above10k = 0.0;     // dB: the energy share above 10 kHz
    double lowMids = 0.0;      // dB: the energy share from 160 to 640 Hz
    double onsets = 0.0;       // a second
};

// spectra are the 2048-point frames every 512 points of the mono mix, as Measure makes them; bin()
// turns a frequency into a bin, capped at the last.
Tells MeasureTells(const std::vector<std::vector<float>>& spectra, double seconds) {
    Tells t;
    if (spectra.empty()) return t;
    const std::size_t bins = spectra[0].size();
    auto bin = [&](double hz) { return std::min(bins - 1, static_cast<std::size_t>(hz * 2048.0 / kRate)); };
    // Of 1025 bins, 5 kHz is bin 232, 10 kHz bin 464 and 20 kHz bin 928.
    const std::size_t b160 = bin(160), b640 = bin(640), b5k = bin(5000), b10k = bin(10000), b20k = bin(20000);
    double all = 0.0, above = 0.0, mids = 0.0;
    std::vector<double> energy(spectra.size(), 0.0);
    double loudest = 0.0;
    for (std::size_t f = 0; f < spectra.size(); ++f) {
        // Bin 0, the constant part, is left out of every sum.
        for (std::size_t k = 1; k < bins; ++k) energy[f] += spectra[f][k];
        loudest = std::max(loudest, energy[f]);
    }
    long sounding = 0, noisy = 0;
    for (std::size_t f = 0; f < spectra.size(); ++f) {
        const auto& p = spectra[f];
        for (std::size_t k = 1; k < bins; ++k) {
            all += p[k];
            if (k >= b10k) above += p[k];
            if (k >= b160 && k < b640) mids += p[k];
        }
        // Frames within 50 dB of the loudest sound; in them, a band that is flat (its spectral flatness,
        // the geometric over the arithmetic mean of the power, near white noise's 0.56) and carries 1 %.
        if (energy[f] < loudest * 1e-5) continue;
        ++sounding;
        double band = 0.0, logs = 0.0;
        for (std::size_t k = b5k; k < b20k; ++k) {
            band += p[k];
            logs += std::log(std::max(static_cast<double>(p[k]), 1e-30));
        }
        const double n = static_cast<double>(b20k - b5k);
        // Flatness is the geometric over the arithmetic mean across bins 232..927, 1 for a
        // perfectly flat band.
        const double flatness = band > 0 ? std::exp(logs / n) / (band / n) : 0.0;
        if (band >= 0.01 * energy[f] && flatness >= kNoiseFlatness) ++noisy;
    }
    t.noiseFrames = sounding ? 100.0 * static_cast<double>(noisy) / static_cast<double>(sounding) : 0.0;
    t.above10k = 10.0 * std::log10(std::max(above, 1e-30) / std::max(all, 1e-30));
    t.lowMids = 10.0 * std::log10(std::max(mids, 1e-30) / std::max(all, 1e-30));

    // Onsets: the rise of the log spectrum summed over the bins (spectral flux), a peak that stands above
    // the mean of the 100 ms around it by a margin and is the largest within 35 ms, 50 ms apart at least.
    std::vector<double> flux(spectra.size(), 0.0);
    for (std::size_t f = 1; f < spectra.size(); ++f)
        for (std::size_t k = 1; k < b20k; ++k) {
            // Log-compressed magnitudes let a rise in a quiet bin count, and only rises add to the
            // flux.
            const double now = std::log1p(1e3 * std::sqrt(static_cast<double>(spectra[f][k])));
            const double before = std::log1p(1e3 * std::sqrt(static_cast<double>(spectra[f - 1][k])));
            flux[f] += std::max(0.0, now - before);
        }
    double mean = 0.0;
    for (double v : flux) mean += v / static_cast<double>(flux.size());
    // In frames of 512 points: around is 4 (about ±46 ms), peakSpan 3 and gap 4.
    const long around = static_cast<long>(0.05 * kRate / 512),
               peakSpan = static_cast<long>(0.035 * kRate / 512);
    const long gap = static_cast<long>(0.05 * kRate / 512);
    // last starts at -gap so that an onset can be found in the first frames.
    long last = -gap;
    long onsets = 0;
    const long count = static_cast<long>(flux.size());
    for (long f = 1; f < count; ++f) {
        double local = 0.0;
        long n = 0;
        bool top = true;
        for (long g = std::max(0L, f - around); g <= std::min(count - 1, f + around); ++g) {
            local += flux[static_cast<std::size_t>(g)];
            ++n;
            if (std::labs(g - f) <= peakSpan &&
                flux[static_cast<std::size_t>(g)] > flux[static_cast<std::size_t>(f)])
                top = false;
        }
        const double v = flux[static_cast<std::size_t>(f)];
        // An onset has no larger flux within 3 frames, stands above the local mean plus half the
        // overall mean and above half the overall mean, and comes at least 4 frames after the
        // last.
        if (top && v > local / static_cast<double>(n) + 0.5 * mean && v > 0.5 * mean && f - last >= gap) {
            ++onsets;
            last = f;
        }
    }
    // Onsets per second of the rendered pass.
    t.onsets = static_cast<double>(onsets) / seconds;
    return t;
}

// ---- one track -----------------------------------------------------------------------------------------

struct Figures {
    std::string name;
    bool ours = false;
    // The length the decoder reports for one pass.
    double seconds = 0;
    double shortLoops = 0;  // % of notes
    double flux = 0;
    double percussive = 0;  // %
    double high = 0;        // % of energy above 5 kHz
    // Distinct volumes set anywhere in the played rows.
    int volumes = 0;
    double lra = 0;
    double crest = 0;
    double notesPerSecond = 0;
    double lufs = 0;
    double peak = 0;  // dBFS
    long clipped = 0;
    double spikesPerMinute = 0;
    int clickingSamples = 0;
    double wrapSpikes = 0;
    int channels = 4;
    Tuning tuning;
    Tells tells;
};

// Returns nullopt when the file is neither format or renders nothing; decoder errors are thrown
// and caught in main. The module is parsed here only to know its notes and samples, while every
// sound figure comes from the decoder's render.
std::optional<Figures> Measure(const fs::path& path, const fs::path& wavDir) {
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    Song song;
    // ReadMod is tried first; ReadXm reads only when ReadMod declines.
    if (!ReadMod(bytes, song) && !ReadXm(bytes, song)) {
        std::fprintf(stderr, "music-figures: %s is neither a MOD nor an XM\n", path.c_str());
        return std::nullopt;
    }
    openmpt::module mod(bytes);
    UsePlayerSettings(mod);
    // Repeat count 0 gives one pass, so the render ends where the song would loop back.
    mod.set_repeat_count(0);
    Figures f;
    f.name = path.filename().string();
    f.channels = song.channels;
    f.seconds = mod.get_duration_seconds();

    // The first pass, in small blocks so that every row is seen where it starts.
    constexpr std::size_t kBlock = 128;
    std::vector<float> audio;
    std::vector<float> block(2 * kBlock);
    std::vector<RowVisit> rows;
    // Each row is recorded before a read, so its time is the audio length so far; 128-frame blocks
    // place it within about 2.9 ms.
    int lastOrder = -1, lastRow = -1;
    for (;;) {
        const int order = mod.get_current_order();
        const int row = mod.get_current_row();
        if (order != lastOrder || row != lastRow) {
            // The pattern rather than the order is recorded, since song.patterns is indexed by
            // pattern number.
            rows.push_back({static_cast<double>(audio.size() / 2) / kRate, mod.get_current_pattern(), row});
            lastOrder = order;
            lastRow = row;
        }
        const std::size_t n = mod.read_interleaved_stereo(kRate, kBlock, block.data());
        // The decoder returns 0 at the end of the pass.
        if (n == 0) break;
        audio.insert(audio.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * n));
    }
    const std::size_t frames = audio.size() / 2;
    // Nothing rendered means no figures.
    if (frames == 0) return std::nullopt;

    // Notes: which sample each plays, at what rate, for how long.
    struct Voice {
        int sample = -1;  // index into song.samples
        int instrument = 0;
        // -1 while the channel holds no sounding note.
        double start = -1;
        double rate = 0;
    };
    std::vector<Voice> voices(static_cast<std::size_t>(song.channels));
    std::set<int> volumes;
    long notes = 0;
    long shortLoopNotes = 0;
    std::vector<double> fluxes;
    // Fluxes are cached by sample, pitch rounded to a semitone and length in 0.1 s steps, so
    // repeated notes are analysed once.
    std::map<std::tuple<int, int, int>, double> fluxCache;
    // Closes a channel's note: its length runs to now, limited for a one-shot to how long its data
    // lasts at its rate. Notes of 0.3 s or more get a flux over at most 2 s, less the 50 ms
    // SampleFlux skips: a 1 s note is analysed over 0.95 s.
    auto endNote = [&](Voice& v, double now) {
        if (v.start < 0 || v.sample < 0) return;
        const Sample& s = song.samples[static_cast<std::size_t>(v.sample)];
        double length = now - v.start;
        if (!s.loopLength) length = std::min(length, static_cast<double>(s.data.size()) / v.rate);
        if (length >= 0.3) {
            const double seconds = std::min(length, 2.0) - 0.05;
            const auto key = std::make_tuple(v.sample, static_cast<int>(std::lround(12 * std::log2(v.rate))),
                                             static_cast<int>(seconds * 10));
            auto it = fluxCache.find(key);
            if (it == fluxCache.end()) it = fluxCache.emplace(key, SampleFlux(s, v.rate, seconds)).first;
            fluxes.push_back(it->second);
        }
        v.start = -1;
    };
    // The recorded rows are replayed in played order, so jumps and repeats in the song are
    // followed as heard.
    for (const RowVisit& visit : rows) {
        // Rows of patterns the parser did not read are skipped.
        if (visit.pattern < 0 || static_cast<std::size_t>(visit.pattern) >= song.patterns.size()) continue;
        const auto& pattern = song.patterns[static_cast<std::size_t>(visit.pattern)];
        if (static_cast<std::size_t>(visit.row) >= pattern.size()) continue;
        for (std::size_t c = 0; c < voices.size(); ++c) {
            const Cell& cell = pattern[static_cast<std::size_t>(visit.row)][c];
            Voice& v = voices[c];
            if (cell.volume >= 0) volumes.insert(cell.volume);
            // An instrument number stays with the channel until another is given, and a note
            // without one reuses it.
            if (cell.instrument) v.instrument = cell.instrument;
            // XM notes are 1..96; in a MOD any nonzero period is a note.
            const bool isNote = song.xm ? cell.note >= 1 && cell.note <= 96 : cell.note > 0;
            // A cut without a new note ends the sounding one; a gliding note carries on the old
            // one, so it neither ends it nor counts.
            if (cell.cut && !isNote) endNote(v, visit.time);
            if (!isNote || cell.slide) continue;
            // A new note ends the channel's previous note at its own start.
            endNote(v, visit.time);
            int sample = -1;
            if (!song.xm) {
                // MOD: instrument n plays sample n - 1.
                if (v.instrument >= 1 && v.instrument <= 31) sample = v.instrument - 1;
            } else if (v.instrument >= 1 && static_cast<std::size_t>(v.instrument) <= song.keymaps.size()) {
                // XM: the keymap names the sample, and an index at or past the next instrument's
                // first sample is rejected as not this instrument's own.
                sample = song.keymaps[static_cast<std::size_t>(v.instrument - 1)]
                                     [static_cast<std::size_t>(cell.note - 1)];
                const std::size_t next =
                    static_cast<std::size_t>(v.instrument) < song.firstSample.size()
                        ? static_cast<std::size_t>(song.firstSample[static_cast<std::size_t>(v.instrument)])
                        : song.samples.size();
                if (static_cast<std::size_t>(sample) >= next) sample = -1;
            }
            // Notes on missing or empty samples are not counted.
            if (sample < 0 || static_cast<std::size_t>(sample) >= song.samples.size() ||
                song.samples[static_cast<std::size_t>(sample)].data.empty())
                continue;
            const Sample& s = song.samples[static_cast<std::size_t>(sample)];
            ++notes;
            v.sample = sample;
            v.start = visit.time;
            v.rate = PlayedRate(song, s, cell.note);
            // A short loop lasts under 20 ms at this note's rate: a 32-point loop at 8287 points a
            // second lasts 3.9 ms.
            if (s.loopLength && static_cast<double>(s.loopLength) / v.rate < 0.020) ++shortLoopNotes;
        }
    }
    // Notes still sounding end with the pass.
    for (Voice& v : voices) endNote(v, static_cast<double>(frames) / kRate);
    f.notesPerSecond = static_cast<double>(notes) / (static_cast<double>(frames) / kRate);
    f.shortLoops = notes ? 100.0 * static_cast<double>(shortLoopNotes) / static_cast<double>(notes) : 0.0;
    f.volumes = static_cast<int>(volumes.size());
    if (!fluxes.empty()) {
        std::vector<float> v(fluxes.begin(), fluxes.end());
        // The median over all notes of 0.3 s or more; it stays 0 when there are none.
        f.flux = Median(v);
    }

    // Level, peak, clipping, crest.
    double squares = 0.0;
    float peak = 0.0f;
    for (float x : audio) {
        squares += static_cast<double>(x) * x;
        peak = std::max(peak, std::fabs(x));
        // Clipped counts values at or beyond full scale in the decoder's float output.
        if (std::fabs(x) >= 1.0f) ++f.clipped;
    }
    const double rms = std::sqrt(squares / static_cast<double>(audio.size()));
    f.peak = 20.0 * std::log10(std::max(peak, 1e-9f));
    // Crest is the peak over the RMS of both channels: a peak of 0.5 with an RMS of 0.1 gives 14.0
    // dB.
    f.crest = 20.0 * std::log10(std::max(static_cast<double>(peak), 1e-9) / std::max(rms, 1e-12));
    const Loudness loudness = MeasureLoudness(audio);
    f.lufs = loudness.integrated;
    f.lra = loudness.range;

    // Spectra of the mono mix: the share above 5 kHz over the whole pass, the percussive share over the first
    // 90 s.
    std::vector<float> mono(frames);
    for (std::size_t i = 0; i < frames; ++i) mono[i] = 0.5f * (audio[2 * i] + audio[2 * i + 1]);
    // Unpadded 2048-point frames every 512 points: bins of about 21.5 Hz, hops of 11.6 ms.
    const auto spectra = Spectrogram(mono, 2048, 512, 2048);
    double above = 0.0, all = 0.0;
    // Bin 232 is 5 kHz.
    const std::size_t cut = static_cast<std::size_t>(5000.0 * 2048 / kRate);
    for (const auto& frame : spectra)
        for (std::size_t k = 1; k < frame.size(); ++k) {
            all += frame[k];
            if (k >= cut) above += frame[k];
        }
    f.high = all > 0 ? 100.0 * above / all : 0.0;
    f.tuning = MeasureTuning(mono);
    f.tells = MeasureTells(spectra, static_cast<double>(frames) / kRate);
    // 90 s is 7751 frames of 512 points.
    const std::size_t first90 = std::min(spectra.size(), static_cast<std::size_t>(90.0 * kRate / 512));
    f.percussive =
        100.0 * PercussiveShare({spectra.begin(), spectra.begin() + static_cast<std::ptrdiff_t>(first90)});

    f.spikesPerMinute =
        static_cast<double>(Spikes(audio, 0, frames).size()) * 60.0 * kRate / static_cast<double>(frames);
    f.clickingSamples = ClickingSamples(song);

    // The jump back: render on past it and look for a spike within 20 ms of it.
    {
        // A second decoder plays on with endless repeat, keeping only the last half second of the
        // first pass and the half second after it.
        openmpt::module again(bytes);
        UsePlayerSettings(again);
        again.set_repeat_count(-1);
        // keepFrom lies 22050 frames before the end of the pass, or at 0 for a shorter pass.
        const std::size_t keepFrom = frames > kRate / 2 ? frames - kRate / 2 : 0;
        std::vector<float> around;
        std::size_t total = 0;
        while (total < frames + kRate / 2) {
            const std::size_t n = again.read_interleaved_stereo(kRate, kBlock, block.data());
            if (n == 0) break;
            for (std::size_t i = 0; i < n; ++i)
                if (total + i >= keepFrom) around.insert(around.end(), {block[2 * i], block[2 * i + 1]});
            total += n;
        }
        // wrap is where the jump back falls within around; spikes are looked for 882 frames, 20
        // ms, on either side of it.
        const std::size_t wrap = frames - keepFrom;
        f.wrapSpikes = static_cast<double>(Spikes(around, wrap - kRate / 50, wrap + kRate / 50).size());
    }

    // The first pass as a 16-bit stereo PCM WAV with a 44-byte little-endian header, samples
    // clamped to -1..1 and scaled by 32767.
    if (!wavDir.empty()) {
        fs::create_directories(wavDir);
        std::ofstream out(wavDir / (path.stem().string() + ".wav"), std::ios::binary);
        auto put = [&](std::uint32_t v, int bytesCount) {
            for (int i = 0; i < bytesCount; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        // Two bytes for each interleaved sample.
        const std::uint32_t dataBytes = static_cast<std::uint32_t>(audio.size() * 2);
        out.write("RIFF", 4);
        // The RIFF size counts everything after it: "WAVE", the 24-byte fmt chunk and the 8-byte
        // data header, 36 bytes, plus the data.
        put(36 + dataBytes, 4);
        out.write("WAVEfmt ", 8);
        // The fmt chunk: 16 bytes long, format 1 (PCM), 2 channels, the rate, a byte rate of rate
        // × 4, a block of 4 bytes, 16 bits.
        put(16, 4);
        put(1, 2);
        put(2, 2);
        put(kRate, 4);
        put(kRate * 4, 4);
        put(4, 2);
        put(16, 2);
        out.write("data", 4);
        put(dataBytes, 4);
        for (float x : audio) {
            const long v = std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
            put(static_cast<std::uint32_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))), 2);
        }
    }
    return f;
}

// ---- the table -----------------------------------------------------------------------------------------

std::string Time(double seconds) {
    char text[16];
    // Rounds to whole seconds, so 149.6 s reads 2:30.
    const int s = static_cast<int>(seconds + 0.5);
    std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
    return text;
}

void PrintHeader() {
    std::printf(
        "| track | ch | first pass | short loops %% | flux | percussive %% | >5 kHz %% | volumes | LRA | "
        "crest dB | notes/s | LUFS | peak dBFS | clipped | spikes/min | clicking samples | wrap |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
}

void PrintRow(const Figures& f) {
    std::printf(
        "| %s | %d | %s | %.0f | %.3f | %.0f | %.2f | %d | %.1f | %.1f | %.1f | %.1f | %.1f | %ld | %.0f | "
        "%d | %.0f |\n",
        f.name.c_str(), f.channels, Time(f.seconds).c_str(), f.shortLoops, f.flux, f.percussive, f.high,
        f.volumes, f.lra, f.crest, f.notesPerSecond, f.lufs, f.peak, f.clipped, f.spikesPerMinute,
        f.clickingSamples, f.wrapSpikes);
}

template <typename Get>
std::array<double, 3> Range(const std::vector<Figures>& set, Get get) {
    std::vector<double> v;
    for (const Figures& f : set) v.push_back(get(f));
    std::sort(v.begin(), v.end());
    // The median of an even count is the mean of the middle two; callers keep set non-empty for
    // front and back.
    const double median = v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
    return {v.front(), median, v.back()};
}

// A figure's min / median / max over `set`, written with `format` (three doubles).
template <class Get>
std::string RangeText(const std::vector<Figures>& set, Get get, const char* format) {
    const auto [lo, mid, hi] = Range(set, get);
    char text[96];
    std::snprintf(text, sizeof text, format, lo, mid, hi);
    return std::string(text);
}

// Skipped for an empty set; the columns follow PrintHeader, with the channel column left blank.
void PrintRanges(const char* label, const std::vector<Figures>& set) {
    if (set.empty()) return;
    auto r = [&](auto get, const char* format) { return RangeText(set, get, format); };
    std::printf(
        "| %s (%zu), min / median / max | | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | "
        "%s | %s |\n",
        label, set.size(), r([](const Figures& f) { return f.seconds; }, "%.0f / %.0f / %.0f s").c_str(),
        r([](const Figures& f) { return f.shortLoops; }, "%.0f / %.0f / %.0f").c_str(),
        r([](const Figures& f) { return f.flux; }, "%.3f / %.3f / %.3f").c_str(),
        r([](const Figures& f) { return f.percussive; }, "%.0f / %.0f / %.0f").c_str(),
        r([](const Figures& f) { return f.high; }, "%.2f / %.2f / %.2f").c_str(),
        r([](const Figures& f) { return double(f.volumes); }, "%.0f / %.0f / %.0f").c_str(),
        r([](const Figures& f) { return f.lra; }, "%.1f / %.1f / %.1f").c_str(),
        r([](const Figures& f) { return f.crest; }, "%.1f / %.1f / %.1f").c_str(),
        r([](const Figures& f) { return f.notesPerSecond; }, "%.1f / %.1f / %.1f").c_str(),
        r([](const Figures& f) { return f.lufs; }, "%.1f / %.1f / %.1f").c_str(),
        r([](const Figures& f) { return f.peak; }, "%.1f / %.1f / %.1f").c_str(),
        r([](const Figures& f) { return double(f.clipped); }, "%.0f / %.0f / %.0f").c_str(),
        r([](const Figures& f) { return f.spikesPerMinute; }, "%.0f / %.0f / %.0f").c_str(),
        r([](const Figures& f) { return double(f.clickingSamples); }, "%.0f / %.0f / %.0f").c_str(),
        r([](const Figures& f) { return f.wrapSpikes; }, "%.0f / %.0f / %.0f").c_str());
}

// Each sample alone over a MOD's first pass (every other sample's data silenced in a copy of the module):
// its tuning against A440 and how much of its sound agrees on it (a drum's pitch agrees little).
void PrintInstrumentTuning(const fs::path& path) {
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    Song song;
    if (!ReadMod(bytes, song)) {
        std::fprintf(stderr, "music-figures: %s is not a MOD\n", path.c_str());
        return;
    }
    // Sample names come from the decoder; the loop below stops at the shorter of the two lists.
    const std::vector<std::string> names = openmpt::module(bytes).get_sample_names();
    // Sample data start after the 1084-byte header and 64 rows × 4 bytes × channels per pattern: 4
    // channels and 10 patterns put it at 11,324. Each sample then takes its point count in bytes.
    std::size_t data = 1084 + song.patterns.size() * 64 * 4 * static_cast<std::size_t>(song.channels);
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // each sample's data in the file
    for (const Sample& sample : song.samples) {
        spans.emplace_back(data, sample.data.size());
        data += sample.data.size();
    }
    std::printf("\n%s\n| sample | tuning c | agreement |\n|---|---|---|\n", path.filename().c_str());
    for (std::size_t alone = 0; alone < spans.size() && alone < names.size(); ++alone) {
        // Empty samples are skipped.
        if (spans[alone].second == 0) continue;
        // A copy with every other sample's bytes zeroed, so only this one is heard while the
        // patterns stay as they are.
        std::vector<std::uint8_t> quiet = bytes;
        for (std::size_t i = 0; i < spans.size(); ++i)
            if (i != alone)
                std::fill_n(quiet.begin() + static_cast<std::ptrdiff_t>(spans[i].first), spans[i].second, 0);
        openmpt::module mod(quiet);
        UsePlayerSettings(mod);
        mod.set_repeat_count(0);
        std::vector<float> mono, block(2 * 4096);
        double squares = 0.0;
        while (const std::size_t n = mod.read_interleaved_stereo(kRate, 4096, block.data()))
            for (std::size_t i = 0; i < n; ++i) {
                mono.push_back(0.5f * (block[2 * i] + block[2 * i + 1]));
                squares += static_cast<double>(mono.back()) * mono.back();
            }
        // Below 1e-3 in summed squares the sample counts as unplayed and is left out of the table.
        if (squares < 1e-3) continue;
        const Tuning t = MeasureTuning(mono);
        std::printf("| %s | %+.1f | %.2f |\n", names[alone].c_str(), t.cents, t.agreement);
    }
}

// The second table: what gave our modules away to a listener, ours beside the references.
void PrintTells(const std::vector<Figures>& ours, const std::vector<Figures>& theirs) {
    // The second table: tuning and the spectral tells, each row followed by the range of its set.
    std::printf(
        "\n| track | tuning c | agreement | noise frames %% | >10 kHz dB | 160-640 Hz dB | onsets/s |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    auto row = [](const Figures& f) {
        std::printf("| %s | %+.1f | %.2f | %.1f | %.1f | %.1f | %.1f |\n", f.name.c_str(), f.tuning.cents,
                    f.tuning.agreement, f.tells.noiseFrames, f.tells.above10k, f.tells.lowMids,
                    f.tells.onsets);
    };
    auto ranges = [](const char* label, const std::vector<Figures>& set) {
        if (set.empty()) return;
        auto r = [&](auto get, const char* format) { return RangeText(set, get, format); };
        std::printf("| %s (%zu), min / median / max | %s | %s | %s | %s | %s | %s |\n", label, set.size(),
                    r([](const Figures& f) { return f.tuning.cents; }, "%+.1f / %+.1f / %+.1f").c_str(),
                    r([](const Figures& f) { return f.tuning.agreement; }, "%.2f / %.2f / %.2f").c_str(),
                    r([](const Figures& f) { return f.tells.noiseFrames; }, "%.1f / %.1f / %.1f").c_str(),
                    r([](const Figures& f) { return f.tells.above10k; }, "%.1f / %.1f / %.1f").c_str(),
                    r([](const Figures& f) { return f.tells.lowMids; }, "%.1f / %.1f / %.1f").c_str(),
                    r([](const Figures& f) { return f.tells.onsets; }, "%.1f / %.1f / %.1f").c_str());
    };
    for (const Figures& f : ours) row(f);
    ranges("ours", ours);
    for (const Figures& f : theirs) row(f);
    ranges("references", theirs);
}

// The disk's goals, each with what was measured; returns how many failed.
int CheckGoals(const std::vector<Figures>& ours) {
    // Each goal prints [x] when met; the return counts the failures, and main exits 1 if there are
    // any.
    int failed = 0;
    auto goal = [&](bool met, const std::string& text) {
        std::printf("- [%s] %s\n", met ? "x" : " ", text.c_str());
        if (!met) ++failed;
    };
    auto count = [&](auto pass) { return std::count_if(ours.begin(), ours.end(), pass); };
    char text[256];
    // loops[2] is the worst track's share.
    const auto loops = Range(ours, [](const Figures& f) { return f.shortLoops; });
    std::snprintf(text, sizeof text,
                  "every track: notes on loops shorter than 20 ms <= 10 %% (worst %.0f %%)", loops[2]);
    goal(loops[2] <= 10.0, text);
    const auto perc = Range(ours, [](const Figures& f) { return f.percussive; });
    std::snprintf(text, sizeof text,
                  "percussive share: median >= 20 %% (%.0f), none below 12 %% (lowest %.0f)", perc[1],
                  perc[0]);
    goal(perc[1] >= 20.0 && perc[0] >= 12.0, text);
    // A track counts as dynamic only when all three of its figures pass.
    const long dynamic =
        count([](const Figures& f) { return f.lra >= 2.0 && f.crest >= 13.0 && f.volumes >= 4; });
    std::snprintf(text, sizeof text,
                  "dynamics: >= 8 of 10 with LRA >= 2 LU, crest >= 13 dB and >= 4 volumes (%ld)", dynamic);
    goal(dynamic >= 8, text);
    const auto density = Range(ours, [](const Figures& f) { return f.notesPerSecond; });
    std::snprintf(text, sizeof text, "density: median >= 9 notes/s (%.1f), none below 5 (lowest %.1f)",
                  density[1], density[0]);
    goal(density[1] >= 9.0 && density[0] >= 5.0, text);
    const long longOnes = count([](const Figures& f) { return f.seconds >= 150.0; });
    const auto length = Range(ours, [](const Figures& f) { return f.seconds; });
    std::snprintf(text, sizeof text,
                  "form: >= 3 tracks of 2:30 or more (%ld), longest >= shortest + 60 s (%s - %s)", longOnes,
                  Time(length[2]).c_str(), Time(length[0]).c_str());
    goal(longOnes >= 3 && length[2] - length[0] >= 60.0, text);
    const long clipped = count([](const Figures& f) { return f.clipped > 0; });
    const auto peak = Range(ours, [](const Figures& f) { return f.peak; });
    std::snprintf(text, sizeof text,
                  "sound: no clipped samples (%ld tracks clip), every peak <= -1 dBFS (highest %.1f)",
                  clipped, peak[2]);
    goal(clipped == 0 && peak[2] <= -1.0, text);
    double mean = 0.0;
    // The mean is a plain mean of the tracks' integrated loudness, and worst is the largest
    // distance from it.
    for (const Figures& f : ours) mean += f.lufs / static_cast<double>(ours.size());
    double worst = 0.0;
    for (const Figures& f : ours) worst = std::max(worst, std::fabs(f.lufs - mean));
    std::snprintf(text, sizeof text, "loudness within +-1.5 LU of the mean %.1f LUFS (widest %.1f LU)", mean,
                  worst);
    goal(worst <= 1.5, text);
    // A track fails with any clicking sample or any spike at the jump back.
    const long clicking = count([](const Figures& f) { return f.clickingSamples > 0 || f.wrapSpikes > 0; });
    std::snprintf(
        text, sizeof text,
        "no sample that clicks by itself (seam, cut end) and no spike at the jump back (%ld tracks)",
        clicking);
    goal(clicking == 0, text);
    // Absolute tuning, so -5 and +5 cents are equally far.
    const auto tuning = Range(ours, [](const Figures& f) { return std::fabs(f.tuning.cents); });
    std::snprintf(text, sizeof text, "tuning: every track within +-5 cents of A440 (widest %.1f)", tuning[2]);
    goal(tuning[2] <= 5.0, text);
    const auto noise = Range(ours, [](const Figures& f) { return f.tells.noiseFrames; });
    std::snprintf(text, sizeof text, "noise frames: median <= 5 %% (%.1f), none above 20 %% (highest %.1f)",
                  noise[1], noise[2]);
    goal(noise[1] <= 5.0 && noise[2] <= 20.0, text);
    const auto top = Range(ours, [](const Figures& f) { return f.tells.above10k; });
    std::snprintf(text, sizeof text,
                  "energy above 10 kHz: median <= -26 dB (%.1f), none above -20 dB (highest %.1f)", top[1],
                  top[2]);
    goal(top[1] <= -26.0 && top[2] <= -20.0, text);
    const auto mids = Range(ours, [](const Figures& f) { return f.tells.lowMids; });
    std::snprintf(text, sizeof text,
                  "low mids (160-640 Hz): median >= -6 dB (%.1f), none below -10 dB (lowest %.1f)", mids[1],
                  mids[0]);
    goal(mids[1] >= -6.0 && mids[0] >= -10.0, text);
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path wavDir;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // --wav takes the next argument as its folder; as the last argument it becomes a file name
        // instead.
        if (arg == "--wav" && i + 1 < argc) {
            wavDir = argv[++i];
        } else if (arg == "--instruments") {
            // --instruments treats every later argument as a MOD and ends without the main table.
            for (++i; i < argc; ++i) PrintInstrumentTuning(argv[i]);
            return 0;
        } else {
            files.emplace_back(arg);
        }
    }
    const bool everything = files.empty();
    std::set<fs::path> oursPaths;
    if (everything) {
        // The disk's tracks come first in catalogue order, then each reference folder sorted by
        // name; a missing folder is reported through the error code rather than stopping the run.
        for (const std::string& name : kOurs) files.push_back(fs::path(LUMETRA_SOURCE_DIR) / "mods" / name);
        oursPaths.insert(files.begin(), files.end());
        for (const auto& [folder, extension] : kReferenceFolders) {
            std::vector<fs::path> found;
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(folder, ec))
                if (entry.path().extension() == extension) found.push_back(entry.path());
            std::sort(found.begin(), found.end());
            if (found.empty()) std::fprintf(stderr, "music-figures: no references in %s\n", folder.c_str());
            files.insert(files.end(), found.begin(), found.end());
        }
    } else {
        // A given file counts as ours when its name matches a disk track's.
        for (const fs::path& f : files)
            for (const std::string& name : kOurs)
                if (f.filename() == name) oursPaths.insert(f);
    }
    std::vector<Figures> ours, theirs;
    PrintHeader();
    bool printedSplit = false;
    for (const fs::path& file : files) {
        std::optional<Figures> f;
        try {
            f = Measure(file, wavDir);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "music-figures: %s: %s\n", file.c_str(), e.what());
        }
        if (!f) continue;
        f->ours = oursPaths.count(file) > 0;
        // The summary of ours is printed once, before the first row that is not ours.
        if (!f->ours && !printedSplit && !ours.empty()) {
            printedSplit = true;
            PrintRanges("ours", ours);
        }
        PrintRow(*f);
        // Flushed so that each row shows as soon as its module is measured.
        std::fflush(stdout);
        (f->ours ? ours : theirs).push_back(*f);
    }
    if (!printedSplit) PrintRanges("ours", ours);
    PrintRanges("references", theirs);
    PrintTells(ours, theirs);
    // Goals are checked only when as many of ours were measured as the disk has tracks.
    if (ours.size() == kOurs.size()) {
        std::printf("\nGoals:\n");
        return CheckGoals(ours) ? 1 : 0;
    }
    return 0;
}
