// Owns the synthesiser's shared arithmetic: our own sine and exponential, the noise source, one-pole filters,
// the reading of a kind's parameters, and the finishing of a sample into the format's 8-bit layout. Only
// +, -, *, /, the square root (rounded exactly, like them) and exact scalings are used, so the bytes do not
// depend on the C library's rounding of transcendentals.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "synth.h"

namespace modgen::dsp {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

inline double Sin(double x) {
    x -= std::floor(x / kTwoPi + 0.5) * kTwoPi;
    if (x > kPi / 2) x = kPi - x;
    if (x < -kPi / 2) x = -kPi - x;
    const double x2 = x * x;
    double term = x;
    double sum = x;
    for (int i = 1; i <= 9; ++i) {
        term *= -x2 / static_cast<double>((2 * i) * (2 * i + 1));
        sum += term;
    }
    return sum;
}

inline double Exp(double x) {
    if (x < -700.0) return 0.0;
    // Past this the result is no longer a double: infinity, or NaN for NaN, which Finish refuses.
    if (!(x <= 700.0)) return x > 700.0 ? HUGE_VAL : x;
    constexpr double kLn2 = 0.6931471805599453;
    const double k = std::floor(x / kLn2 + 0.5);
    const double r = x - k * kLn2;
    double term = 1.0;
    double sum = 1.0;
    for (int i = 1; i < 22; ++i) {
        term *= r / i;
        sum += term;
    }
    return std::ldexp(sum, static_cast<int>(k));
}

inline double Tanh(double x) {
    const double e = Exp(-2.0 * std::fabs(x));
    const double t = (1.0 - e) / (1.0 + e);
    return x < 0 ? -t : t;
}

// A fixed noise source: each sample seeds its own, so adding an instrument never changes another.
class Noise {
  public:
    explicit Noise(std::uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    double Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

  private:
    std::uint32_t state_;
};

// One-pole low-pass; the high-pass is what the low-pass leaves out.
class OnePole {
  public:
    explicit OnePole(double cutoffHz, double rate = kNativeRate) : a_(1.0 - Exp(-kTwoPi * cutoffHz / rate)) {}
    double Low(double x) { return y_ += a_ * (x - y_); }
    double High(double x) { return x - Low(x); }

  private:
    double a_;
    double y_ = 0.0;
};

// What a kind refuses to make: a parameter outside its range, a sample the format cannot hold, a sound
// that grows without bound. Thrown before anything is made from it; Synthesize turns it into its error.
class Refusal {
  public:
    explicit Refusal(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }

  private:
    std::string message_;
};

// The range a parameter means something in, and what the number counts.
struct Range {
    double lo;
    double hi;
    const char* unit = "";
};

constexpr Range kSeconds{0.0, 60.0, " seconds"};  // a rise or a decay; 0 is at once
constexpr Range kLength{0.001, 8.0, " seconds"};  // a sample's length (no sample holds more than 7.9 s)
constexpr Range kLevel{0.0, 10.0};                // a mix level
constexpr Range kDepth{0.0, 100.0};               // a modulation's depth, a drive, a saturation
constexpr Range kBrightness{0.0, 1000.0};         // a filter's cutoff in harmonics
constexpr Range kUnit{0.0, 1.0};                  // a share, a fraction
constexpr Range kHz{0.0, 50000.0, " Hz"};         // a filter's cutoff or a drum's pitch
constexpr Range kCents{-1200.0, 1200.0, " cents"};
constexpr Range kSemitones{-48.0, 48.0, " semitones"};  // a chord note from the root

// A number as a message shows it.
inline std::string Written(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

class Params {
  public:
    explicit Params(const SynthParams& p) : p_(p) {}
    // A written value outside `range` is refused; an unwritten one is `fallback`.
    double Get(const std::string& key, double fallback, Range range) {
        used_.insert(key);
        const auto it = p_.find(key);
        if (it == p_.end()) return fallback;
        if (!(it->second >= range.lo && it->second <= range.hi))
            throw Refusal(key + " is " + Written(range.lo) + " to " + Written(range.hi) + range.unit +
                          ", not " + Written(it->second));
        return it->second;
    }
    // A count, a choice or a seed: a whole number from `lo` to `hi`.
    long Whole(const std::string& key, long fallback, long lo, long hi) {
        const double value =
            Get(key, static_cast<double>(fallback), {static_cast<double>(lo), static_cast<double>(hi)});
        if (value != std::floor(value)) throw Refusal(key + " is a whole number, not " + Written(value));
        return static_cast<long>(value);
    }
    int Int(const std::string& key, int fallback, int lo, int hi) {
        return static_cast<int>(Whole(key, fallback, lo, hi));
    }
    std::uint32_t Seed(std::uint32_t fallback) {
        return static_cast<std::uint32_t>(Whole("seed", fallback, 0, 4294967295L));
    }
    // The first parameter the kind never asked for, or "" when all were used.
    std::string Unused() const {
        for (const auto& [key, value] : p_)
            if (!used_.count(key)) return key;
        return "";
    }

  private:
    const SynthParams& p_;
    std::set<std::string> used_;
};

// The frequency a sample is built to sound at for a score note (MIDI numbering: 69 is A4), at A440 equal
// temperament less kRootCents.
inline double NoteHz(double midi) {
    constexpr double kLn2 = 0.6931471805599453;
    return 440.0 * Exp(kLn2 * ((midi - 69.0) / 12.0 + kRootCents / 1200.0));
}

// The score note a `cycle` names: 16 is C6, each doubling an octave lower. The single-cycle kinds keep
// 16 samples a cycle at the native rate, 18 cents flat of C6; every other kind sounds NoteHz of it.
inline int RootForCycle(int cycle) {
    int root = 84;
    for (int c = 16; c < cycle; c *= 2) root -= 12;
    return root;
}

inline bool ValidCycle(int cycle) {
    return cycle == 16 || cycle == 32 || cycle == 64 || cycle == 128 || cycle == 256;
}

inline std::size_t Seconds(double s, double rate = kNativeRate) {
    return static_cast<std::size_t>(s * rate + 0.5);
}

inline std::size_t RoundUpTo(std::size_t n, std::size_t step) {
    return (n + step - 1) / step * step;
}

// What a decay of `time` seconds leaves of 1 after `t` seconds; a time of 0 leaves nothing after the start.
inline double Fall(double t, double time) {
    return time > 0 ? Exp(-t / time) : (t > 0 ? 0.0 : 1.0);
}

// The most bytes a sample holds: the format counts its length in 16-bit words.
constexpr std::size_t kMostSampleBytes = 131070;

// Refuses, before it is made, a sample of `points` points (one that plays once also takes its silent
// first word).
inline void CheckFits(std::size_t points, bool once) {
    const std::size_t bytes = RoundUpTo(points + (once ? 2 : 0), 2);
    if (bytes > kMostSampleBytes)
        throw Refusal("the sample would take " + std::to_string(bytes) +
                      " bytes; a module's sample holds 131070 (128 KiB)");
}

// Scales to the full 8-bit range and fixes the layout rules of the format: even length, and a one-shot
// sample starts with a silent word, which old players loop over once the sample has ended.
inline void Finish(const std::vector<double>& wave, std::size_t loopStart, std::size_t loopLength,
                   SynthSample& out) {
    double peak = 0.0;
    for (double v : wave) {
        if (!std::isfinite(v)) throw Refusal("the sound grows without bound");
        peak = std::max(peak, std::fabs(v));
    }
    const double scale = peak > 0.0 ? 127.0 / peak : 0.0;
    out.data.clear();
    if (loopLength == 0) out.data.assign(2, 0);
    for (double v : wave) {
        const long q = std::lround(v * scale);
        out.data.push_back(static_cast<std::int8_t>(std::clamp(q, -128L, 127L)));
    }
    if (out.data.size() % 2) out.data.push_back(0);
    out.loopStart = loopStart;
    out.loopLength = loopLength;
}

// The rate at which a sample plays `up` semitones above the native rate.
inline double RateUp(int up) {
    constexpr double kLn2 = 0.6931471805599453;
    return kNativeRate * Exp(kLn2 * up / 12.0);
}

// A drum's end: `saturation` (0 for none) rounds its peaks off, so it carries more weight at the same peak
// level, and a short fade lets a one-shot cut off by its length stop without a click.
inline void FinishDrum(std::vector<double>& wave, double rate, double saturation, SynthSample& out) {
    if (saturation > 0) {
        double peak = 0.0;
        for (double v : wave) peak = std::max(peak, std::fabs(v));
        if (peak > 0)
            for (double& v : wave) v = Tanh(saturation * v / peak);
    }
    const std::size_t fade = std::min(wave.size(), Seconds(0.004, rate));
    for (std::size_t i = 0; i < fade; ++i)
        wave[wave.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(fade);
    Finish(wave, 0, 0, out);
}

// The kinds in tone.cpp: evolving tones and chords, metallic percussion, hand claps.
bool Tone(Params& p, SynthSample& out, std::string& error);
bool Metal(Params& p, SynthSample& out, std::string& error);
bool Clap(Params& p, SynthSample& out, std::string& error);

// The kind in font.cpp: a recorded instrument or drum from the soundfont.
bool Font(Params& p, SynthSample& out, std::string& error);

}  // namespace modgen::dsp
