// Owns the synthesiser's shared arithmetic: our own sine and exponential, the noise source, one-pole filters,
// the reading of a kind's parameters, and the finishing of a sample into the format's 8-bit layout. Only
// +, -, *, /, the square root (rounded exactly, like them) and exact scalings are used, so the bytes do not
// depend on the C library's rounding of transcendentals.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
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

class Params {
  public:
    explicit Params(const SynthParams& p) : p_(p) {}
    double Get(const std::string& key, double fallback) {
        used_.insert(key);
        const auto it = p_.find(key);
        return it == p_.end() ? fallback : it->second;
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

// Scales to the full 8-bit range and fixes the layout rules of the format: even length, and a one-shot
// sample starts with a silent word, which old players loop over once the sample has ended.
inline void Finish(const std::vector<double>& wave, std::size_t loopStart, std::size_t loopLength,
                   SynthSample& out) {
    double peak = 0.0;
    for (double v : wave) peak = std::max(peak, std::fabs(v));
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
