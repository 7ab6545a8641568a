// Owns the `font` kind: a recorded instrument or drum from the soundfont, resampled to the rate a tracker
// plays it at, so its partials stop where that rate puts them, as a sampled instrument's do, and tuned to
// the disk's A440. A loop the recording has is kept, repeated until a whole number of samples holds it in
// tune; a recording without one plays once and dies away as it was played.
#include <algorithm>
#include <array>
#include <cmath>

#include "dsp.h"
#include "soundfont.h"

namespace modgen::dsp {
namespace {

constexpr double kLn2 = 0.6931471805599453;

// A windowed-sinc reader of a recording at fractional positions: low-passed below half the output's rate
// when it reads faster than one point a step, so nothing folds back. A looped recording reads round its
// loop; outside the data it reads silence.
class Reader {
  public:
    Reader(const FontSample& s, double step) : s_(s) {
        cutoff_ = 0.5 * std::min(1.0, 0.92 / step);  // cycles a source point
        half_ = static_cast<int>(std::ceil(8.0 * std::max(1.0, step)));
    }

    double At(double x) const {
        const long centre = static_cast<long>(std::floor(x));
        double sum = 0.0, weights = 0.0;
        for (long i = centre - half_ + 1; i <= centre + half_; ++i) {
            const double d = x - static_cast<double>(i);
            const double u = d / (half_ + 1.0);
            if (u <= -1.0 || u >= 1.0) continue;
            const double window = 0.42 + 0.5 * Sin(kPi * u + kPi / 2) + 0.08 * Sin(kTwoPi * u + kPi / 2);
            const double arg = kTwoPi * cutoff_ * d;
            const double sinc = std::fabs(arg) < 1e-9 ? 1.0 : Sin(arg) / arg;
            const double w = window * sinc;
            sum += w * Point(i);
            weights += w;
        }
        return weights != 0.0 ? sum / weights : 0.0;
    }

  private:
    double Point(long i) const {
        const long size = static_cast<long>(s_.data.size());
        if (s_.loopEnd) {
            const long from = static_cast<long>(s_.loopStart), length = static_cast<long>(s_.loopEnd) - from;
            if (i >= from + length) i = from + (i - from) % length;
        }
        return i < 0 || i >= size ? 0.0 : s_.data[static_cast<std::size_t>(i)];
    }

    const FontSample& s_;
    double cutoff_ = 0.5;
    int half_ = 8;
};

// An RBJ two-pole filter run over a finished one-shot: a song shapes its own drums with it (a kick's body
// raised at its own pitch, a snare darkened or thinned), so two songs that take the same recording do not
// sound alike.
class Biquad {
  public:
    enum Shape { kLow, kHigh, kPeak };
    Biquad(Shape shape, double hz, double rate, double q, double gainDb) {
        const double w = kTwoPi * std::min(hz, 0.45 * rate) / rate;
        const double cw = Sin(w + kPi / 2), alpha = Sin(w) / (2.0 * q);
        const double a = Exp(2.302585092994046 * gainDb / 40.0);  // 10^(dB/40)
        double b0 = 0, b1 = 0, b2 = 0, a0 = 1, a1 = -2 * cw, a2 = 1;
        if (shape == kLow) {
            b0 = b2 = (1 - cw) / 2;
            b1 = 1 - cw;
            a0 = 1 + alpha;
            a2 = 1 - alpha;
        } else if (shape == kHigh) {
            b0 = b2 = (1 + cw) / 2;
            b1 = -(1 + cw);
            a0 = 1 + alpha;
            a2 = 1 - alpha;
        } else {
            b0 = 1 + alpha * a;
            b1 = -2 * cw;
            b2 = 1 - alpha * a;
            a0 = 1 + alpha / a;
            a2 = 1 - alpha / a;
        }
        b_ = {b0 / a0, b1 / a0, b2 / a0};
        a_ = {a1 / a0, a2 / a0};
    }

    void Run(std::vector<double>& wave) const {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : wave) {
            const double y = b_[0] * v + b_[1] * x1 + b_[2] * x2 - a_[0] * y1 - a_[1] * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }

  private:
    std::array<double, 3> b_{};
    std::array<double, 2> a_{};
};

}  // namespace

// font bank= preset= key= vel= right= octave= up= len= fade= loop= cents= sat= n2= n3= n4= chorus= lp= hp=
//   peak= gain=
//   A melodic preset (bank 0) is built so that the sample plays C of `octave` at the rate `up` semitones
//   above the native rate, from the recording that `key` (that C, unless given) plays. A drum kit (bank 128)
//   keeps the pitch the kit gives `key`, played as C5 (as every drum on the disk), `up` as for the others.
bool Font(Params& p, SynthSample& out, std::string& error) {
    constexpr Range kChorus{0.0, 15.0, " cents"};  // an ensemble's spread, each side of the note
    constexpr Range kGain{-24.0, 24.0, " dB"};     // the bell's boost or cut
    const int bank = p.Int("bank", 0, 0, 128);
    const int preset = p.Int("preset", -1, 0, 127);
    const int octave = p.Int("octave", 5, 1, 7);
    const int up = p.Int("up", 0, 0, 11);
    const bool drum = bank == 128;
    const int target = 12 * (octave + 1);
    const int key = p.Int("key", drum ? 36 : target, 0, 127);
    const int velocity = p.Int("vel", 100, 1, 127);
    const bool right = p.Int("right", 0, 0, 1) != 0;
    const double length = p.Get("len", 2.0, kLength);
    const double fade = p.Get("fade", 0.05, kSeconds);
    bool keepLoop = p.Int("loop", 1, 0, 1) != 0;
    // A tuning of the player's own, in cents, for a recording that sounds off where the disk plays it.
    const double cents = p.Get("cents", 0.0, kCents);
    // A drum's peaks rounded off (as FinishDrum does), so it carries more weight at the same peak level.
    const double saturation = p.Get("sat", 0.0, kDepth);
    // A one-shot's own colour: low-pass `lp` and high-pass `hp` (Hz, 0 for none), and a bell of `gain` dB
    // at `peak` Hz (an octave wide).
    const double lowPass = p.Get("lp", 0.0, kHz), highPass = p.Get("hp", 0.0, kHz);
    const double peakHz = p.Get("peak", 0.0, kHz), peakGain = p.Get("gain", 0.0, kGain);
    // n2..n4: a chord sampled whole, as trackers did, each note the same recording that many semitones
    // from the root; it plays once (the notes' loops would not close together).
    std::vector<double> chord = {0.0};
    for (int i = 2; i <= 4; ++i) {
        const double n = p.Get("n" + std::to_string(i), 1000.0, kSemitones);
        if (n != 1000.0) chord.push_back(n);
    }
    // chorus=C: every note also played C cents sharp and C cents flat, softer, as an ensemble plays it; the
    // three beat slowly against each other and the note's centre stays where it was. It plays once too.
    const double chorus = p.Get("chorus", 0.0, kChorus);
    if (chord.size() > 1 || chorus > 0) keepLoop = false;
    if (preset < 0) {
        error = "needs a preset (0 to 127)";
        return false;
    }
    FontSample s;
    if (!FindFontSample(bank, preset, key, velocity, right, s, error)) return false;
    if (!keepLoop) s.loopEnd = 0;
    out.origin = "\"" + s.name + "\" (bank " + std::to_string(bank) + ", preset " + std::to_string(preset) +
                 ", key " + std::to_string(key) + ")";
    const double rate = RateUp(up);
    out.rootMidi = drum ? 72 - up : target - up;
    // Source points a step of the output: the recording's rate over ours, times the pitch change.
    const double shift =
        (drum ? s.keyPitch - s.pitch : target + kRootCents / 100.0 - s.pitch) + cents / 100.0;
    const double step = s.rate / rate * Exp(kLn2 * shift / 12.0);
    const Reader reader(s, step);
    const std::size_t most = std::min<std::size_t>(Seconds(length, rate), 131000);

    if (s.loopEnd) {
        // The loop: `repeats` times the recording's, in a whole even number of samples that misses the
        // pitch by the least, and at least 50 ms long so the sound does not freeze into a buzz.
        const double loopPoints = static_cast<double>(s.loopEnd - s.loopStart) / step;
        const std::size_t before =
            RoundUpTo(static_cast<std::size_t>(std::ceil(static_cast<double>(s.loopStart) / step)), 2);
        int repeats = std::max(1, static_cast<int>(std::ceil(0.05 * rate / loopPoints)));
        double bestMiss = 1.0;
        std::size_t loop = 0;
        // The search goes on until 64 more repeats bring no better fit (`repeats` follows the best).
        for (int k = repeats; k < repeats + 64; ++k) {
            const std::size_t even = RoundUpTo(static_cast<std::size_t>(std::floor(k * loopPoints)), 2);
            for (const std::size_t candidate : {even, even > 2 ? even - 2 : even}) {
                const double miss =
                    std::fabs(static_cast<double>(candidate) - k * loopPoints) / (k * loopPoints);
                if (miss < bestMiss - 1e-12 && before + candidate <= most + candidate / 2) {
                    bestMiss = miss;
                    loop = candidate;
                    repeats = k;
                }
            }
            if (bestMiss < 3e-4) break;  // half a cent
        }
        if (loop > 0 && before + loop <= 131000) {
            std::vector<double> wave(before + loop);
            const double loopStep =
                repeats * static_cast<double>(s.loopEnd - s.loopStart) / static_cast<double>(loop);
            for (std::size_t j = 0; j < before; ++j)
                wave[j] =
                    reader.At(static_cast<double>(s.loopStart) - static_cast<double>(before - j) * step);
            for (std::size_t j = 0; j < loop; ++j)
                wave[before + j] =
                    reader.At(static_cast<double>(s.loopStart) + static_cast<double>(j) * loopStep);
            Finish(wave, before, loop, out);
            return true;
        }
        s.loopEnd = 0;  // no loop fits: it plays once
    }
    const std::size_t count =
        std::min(most, static_cast<std::size_t>(static_cast<double>(s.data.size()) / step));
    std::vector<double> wave(count);
    const std::vector<double> voices =
        chorus > 0 ? std::vector<double>{0.0, chorus, -chorus} : std::vector<double>{0.0};
    for (std::size_t k = 0; k < chord.size(); ++k)
        for (std::size_t v = 0; v < voices.size(); ++v) {
            const double noteStep = step * Exp(kLn2 * (chord[k] + voices[v] / 100.0) / 12.0);
            const Reader note(s, noteStep);
            const double level = (k == 0 ? 1.0 : 0.85) * (v == 0 ? 1.0 : 0.6);
            for (std::size_t j = 0; j < count; ++j)
                wave[j] += level * note.At(static_cast<double>(j) * noteStep);
        }
    // A recording cut short by `len` fades over `fade`; one that ends by itself only loses its last 4 ms.
    const bool cut = count == most;
    const std::size_t tail = std::min(count, Seconds(cut ? std::max(fade, 0.004) : 0.004, rate));
    for (std::size_t i = 0; i < tail; ++i) {
        const double w = static_cast<double>(i) / static_cast<double>(tail);
        wave[count - 1 - i] *= w * w;
    }
    if (highPass > 0) Biquad(Biquad::kHigh, highPass, rate, 0.707, 0).Run(wave);
    if (lowPass > 0) Biquad(Biquad::kLow, lowPass, rate, 0.707, 0).Run(wave);
    if (peakHz > 0) Biquad(Biquad::kPeak, peakHz, rate, 1.41, peakGain).Run(wave);
    if (saturation > 0) {
        double peak = 0.0;
        for (double v : wave) peak = std::max(peak, std::fabs(v));
        if (peak > 0)
            for (double& v : wave) v = Tanh(saturation * v / peak);
    }
    Finish(wave, 0, 0, out);
    return true;
}

}  // namespace modgen::dsp
