// Owns the kinds that move while they sound: `tone`, a held note or voiced chord whose pulse width, filter,
// pitch and breath keep changing over a long loop that closes without a seam; `metal`, hats and cymbals
// from a cluster of square waves and noise; and `clap`.
#include <algorithm>
#include <array>
#include <cmath>

#include "dsp.h"

namespace modgen::dsp {
namespace {

constexpr double kLn2 = 0.6931471805599453;

// The frequency ratio of an interval in cents.
double Ratio(double cents) {
    return Exp(kLn2 * cents / 1200.0);
}

double Cos(double x) {
    return Sin(x + kPi / 2);
}

// One sounding oscillator of a tone: a chord note, or one voice of its chorus.
struct Oscillator {
    long cycles = 0;  // whole cycles in one loop, so the loop closes on itself
    double level = 0.0;
    double ratio = 1.0;  // frequency over the root's, where the filter and the harmonic limit look
    double phase = 0.0;  // where it starts, so voices do not peak together
    double driftPhase = 0.0;
    int harmonics = 1;
};

// How a tone is made, read from its parameters.
struct ToneSpec {
    int octave = 5;
    int up = 0;
    double saw = 1.0, pulse = 0.0, tri = 0.0, sine = 0.0;
    double duty = 0.5, pwm = 0.0, pwmRate = 0.5;
    double even = 1.0;
    double bright = 8.0, reso = 0.7, fenv = 0.0, fdecay = 0.2, sweep = 0.0, sweepRate = 0.3;
    double attack = 0.01, decay = 0.0, sustain = 1.0, swell = 0.0;
    int voices = 1;
    double detune = 0.0, drift = 0.0;
    double vib = 0.0, vibRate = 5.0, vibDelay = 0.3, vibRise = 0.3, vibVar = 0.3;
    double scoop = 0.0, scoopTime = 0.04;
    double noise = 0.0, noiseLo = 800.0, noiseHi = 6000.0, chiff = 0.0;
    double length = 1.2, loop = 0.8;
    double cents = 0.0;                            // the player's own tuning of the whole tone
    std::vector<std::pair<double, double>> notes;  // semitones above the root, level
    std::uint32_t seed = 3;
};

bool ReadTone(Params& p, ToneSpec& s, std::string& error) {
    constexpr Range kRate{0.0, 100.0, " Hz"};  // how often a slow motion comes round
    s.octave = p.Int("octave", 5, 1, 7);
    s.up = p.Int("up", 0, 0, 11);
    s.saw = p.Get("saw", 1.0, kLevel);
    s.pulse = p.Get("pulse", 0.0, kLevel);
    s.tri = p.Get("tri", 0.0, kLevel);
    s.sine = p.Get("sine", 0.0, kLevel);
    s.duty = p.Get("duty", 0.5, kUnit);
    s.pwm = p.Get("pwm", 0.0, {0.0, 0.5});
    s.pwmRate = p.Get("pwmrate", 0.5, kRate);
    s.even = p.Get("even", 1.0, kLevel);
    s.bright = p.Get("bright", 8.0, kBrightness);
    s.reso = p.Get("reso", 0.7, kDepth);
    s.fenv = p.Get("fenv", 0.0, kDepth);
    s.fdecay = p.Get("fdecay", 0.2, kSeconds);
    s.sweep = p.Get("sweep", 0.0, kUnit);
    s.sweepRate = p.Get("sweeprate", 0.3, kRate);
    s.attack = p.Get("attack", 0.01, kSeconds);
    s.decay = p.Get("decay", 0.0, kSeconds);
    s.sustain = p.Get("sus", 1.0, kUnit);
    s.swell = p.Get("swell", 0.0, kUnit);
    s.voices = p.Int("voices", 1, 1, 5);
    s.detune = p.Get("detune", 0.0, {0.0, 10.0, " cents"});
    s.drift = p.Get("drift", 0.0, {0.0, 100.0, " cents"});
    s.vib = p.Get("vib", 0.0, {0.0, 1200.0, " cents"});
    s.vibRate = p.Get("vibrate", 5.0, kRate);
    s.vibDelay = p.Get("vibdelay", 0.3, kSeconds);
    s.vibRise = p.Get("vibrise", 0.3, kSeconds);
    s.vibVar = p.Get("vibvar", 0.3, kUnit);
    s.scoop = p.Get("scoop", 0.0, kCents);
    s.scoopTime = p.Get("scooptime", 0.04, kSeconds);
    s.noise = p.Get("noise", 0.0, kLevel);
    s.noiseLo = p.Get("noiselo", 800.0, kHz);
    s.noiseHi = p.Get("noisehi", 6000.0, kHz);
    s.chiff = p.Get("chiff", 0.0, kLevel);
    s.length = p.Get("len", 1.2, kLength);
    s.loop = p.Get("loop", 0.8, {0.0, 8.0, " seconds"});
    s.cents = p.Get("cents", 0.0, kCents);
    s.seed = p.Seed(3);
    s.notes.push_back({0.0, 1.0});
    // n2..n5: more chord notes, in semitones from the root (negative below it), each a little softer.
    for (int i = 2; i <= 5; ++i) {
        const double n = p.Get("n" + std::to_string(i), 1000.0, kSemitones);
        if (n != 1000.0) s.notes.push_back({n, 1.0 - 0.07 * (i - 1)});
    }
    if (s.loop > s.length || s.bright <= 0 || s.reso <= 0 || s.duty <= 0 || s.duty >= 1 ||
        s.duty - s.pwm <= 0 || s.duty + s.pwm >= 1) {
        error = "needs 0 <= loop <= len, a positive brightness and a duty that stays inside 0..1";
        return false;
    }
    return true;
}

// The level of harmonic `h` in the mixed waveform at pulse width `duty`, before the filter.
double Harmonic(const ToneSpec& s, int h, double pulseSine) {
    double a = s.saw / h + s.pulse * pulseSine / h;
    if (h % 2) a += s.tri * ((h / 2) % 2 ? -1.0 : 1.0) / (static_cast<double>(h) * h);
    if (h == 1) a += s.sine;
    if (h % 2 == 0) a *= s.even;
    return a;
}

// A two-pole low-pass's gain at `r` times its cutoff.
double LowPass(double r, double q) {
    const double a = 1.0 - r * r;
    return 1.0 / std::sqrt(a * a + (r / q) * (r / q));
}

}  // namespace

// A held note that keeps moving. Every periodic motion (pulse width, filter sweep, vibrato and its depth,
// drift, swell) runs a whole number of times through the loop, every oscillator fits a whole number of
// cycles into it, and every envelope stops changing where it starts, so the loop closes on itself; the
// breath noise, which has no period, is crossfaded into its own start. Chords are tempered: each note's
// cycles are rounded to the loop, a few cents at most for a loop of a second.
bool Tone(Params& p, SynthSample& out, std::string& error) {
    ToneSpec s;
    if (!ReadTone(p, s, error)) return false;
    const double rate = RateUp(s.up);
    out.rootMidi = 12 * (s.octave + 1) - s.up;
    const double rootHz = NoteHz(12 * (s.octave + 1) + s.cents / 100.0);
    const double period = rate / rootHz;

    // The loop: an even number of samples holding a whole number of the root's cycles.
    std::size_t loop = 0;
    long rootCycles = 1;
    if (s.loop > 0) {
        rootCycles = std::max(1L, std::lround(s.loop * rootHz));
        for (long tries = 0;; ++tries) {
            const long m = rootCycles + (tries % 2 ? -(tries + 1) / 2 : tries / 2);
            const long length = std::lround(static_cast<double>(m) * period);
            if (m > 0 && length % 2 == 0) {
                rootCycles = m;
                loop = static_cast<std::size_t>(length);
                break;
            }
        }
    }
    const std::size_t start = loop ? RoundUpTo(Seconds(s.length - s.loop, rate), 2) : 0;
    const std::size_t total = loop ? start + loop : RoundUpTo(Seconds(s.length, rate), 2);
    // Without a loop the periodic motions still need a span to count whole cycles in: the whole sample.
    const std::size_t span = loop ? loop : total;
    const double spanCycles = loop ? static_cast<double>(rootCycles) : static_cast<double>(total) / period;
    const double freeze = static_cast<double>(start) / rate;
    CheckFits(total, loop == 0);

    std::vector<Oscillator> oscillators;
    for (const auto& [semitones, level] : s.notes) {
        const double cycles = spanCycles * Ratio(100.0 * semitones);
        std::vector<long> taken;
        for (int v = 0; v < s.voices; ++v) {
            const double offset = s.voices > 1 ? s.detune * (2.0 * v / (s.voices - 1) - 1.0) : 0.0;
            long c = std::max(1L, std::lround(cycles * Ratio(offset)));
            // Voices that round to the same cycles would not beat: step them apart.
            while (std::find(taken.begin(), taken.end(), c) != taken.end()) c += offset < 0 ? -1 : 1;
            taken.push_back(c);
            Oscillator o;
            o.cycles = c;
            o.level = level / s.voices;
            o.ratio = static_cast<double>(c) / spanCycles;
            o.phase = kTwoPi * (0.618034 * static_cast<double>(oscillators.size()));
            o.driftPhase = kTwoPi * (0.381966 * static_cast<double>(oscillators.size()) + 0.1);
            const double highest = rootHz * o.ratio * Ratio(s.vib + s.drift + std::fabs(s.scoop) + 1.0);
            o.harmonics = std::max(1, static_cast<int>(0.45 * rate / highest));
            oscillators.push_back(o);
        }
    }

    auto whole = [&](double perSecond) {
        return std::max(1L, std::lround(perSecond * static_cast<double>(span) / rate));
    };
    const long pwmCycles = whole(s.pwmRate);
    const long sweepCycles = whole(s.sweepRate);
    const long vibCycles = whole(s.vibRate);
    // Periodic motions are functions of the place in the loop; envelopes of time, held where the loop starts.
    auto place = [&](long n) -> std::size_t {
        const long from0 = static_cast<long>(start), length = static_cast<long>(loop);
        if (!loop) return static_cast<std::size_t>(std::max(0L, n));
        return static_cast<std::size_t>(((n - from0) % length + length) % length);
    };
    auto lfo = [&](std::size_t q, long cycles, double phase) {
        return Sin(kTwoPi * static_cast<double>(static_cast<long>(q) * cycles % static_cast<long>(span)) /
                       static_cast<double>(span) +
                   phase);
    };
    auto envelopeTime = [&](long n) {
        const double t = static_cast<double>(std::max(0L, n)) / rate;
        return loop ? std::min(t, freeze) : t;
    };
    auto amplitude = [&](long n) {
        const double t = envelopeTime(n);
        double a = 1.0;
        if (s.attack > 0 && t < s.attack) a = t / s.attack;
        if (s.decay > 0 && t >= s.attack) a = s.sustain + (1.0 - s.sustain) * Exp(-(t - s.attack) / s.decay);
        return a * (1.0 + s.swell * lfo(place(n), 1, -kPi / 2));
    };

    // Harmonic levels change slowly: they are worked out every 32 samples and blended between.
    constexpr std::size_t kGrid = 32;
    auto levels = [&](long n, std::vector<std::vector<double>>& into) {
        const std::size_t q = place(n);
        const double t = envelopeTime(n);
        const double cutoff =
            s.bright * (1.0 + s.fenv * Fall(t, s.fdecay)) * (1.0 + s.sweep * lfo(q, sweepCycles, 0.0));
        const double duty = s.duty + s.pwm * lfo(q, pwmCycles, 0.3);
        into.resize(oscillators.size());
        for (std::size_t k = 0; k < oscillators.size(); ++k) {
            const Oscillator& o = oscillators[k];
            into[k].assign(static_cast<std::size_t>(o.harmonics) + 1, 0.0);
            const double c = Cos(kPi * duty), si = Sin(kPi * duty);
            double re = 1.0, im = 0.0;
            for (int h = 1; h <= o.harmonics; ++h) {
                const double nr = re * c - im * si;
                im = re * si + im * c;
                re = nr;
                into[k][static_cast<std::size_t>(h)] =
                    Harmonic(s, h, im) * LowPass(h * o.ratio / cutoff, s.reso);
            }
        }
    };

    // Grid points count from the loop's start, so the loop's last block blends into its first.
    auto gridBase = [&](long n) {
        const long g = static_cast<long>(kGrid);
        if (!loop) return n / g * g;
        const long from0 = static_cast<long>(start);
        return n >= from0 ? from0 + (n - from0) / g * g : from0 - (from0 - n + g - 1) / g * g;
    };
    auto gridNext = [&](long base) {
        const long next = base + static_cast<long>(kGrid);
        return loop && base >= static_cast<long>(start) ? std::min(next, static_cast<long>(start + loop))
                                                        : next;
    };
    std::vector<double> wave(total, 0.0);
    std::vector<std::vector<double>> from, to;
    const double vibDepthMax = s.vib;
    for (std::size_t n = 0; n < total; ++n) {
        const long base = gridBase(static_cast<long>(n));
        const long next = gridNext(base);
        if (n == 0 || static_cast<long>(n) == base) {
            levels(base, from);
            levels(next, to);
        }
        const double blend =
            static_cast<double>(static_cast<long>(n) - base) / static_cast<double>(next - base);
        const std::size_t q = place(static_cast<long>(n));
        const double t = envelopeTime(static_cast<long>(n));
        const double rise =
            s.vibRise > 0 ? std::clamp((t - s.vibDelay) / s.vibRise, 0.0, 1.0) : (t >= s.vibDelay);
        const double vibCents = vibDepthMax * rise * (1.0 + s.vibVar * lfo(q, 1, 1.3));
        const double vibSwing =
            (Ratio(vibCents) - 1.0) / static_cast<double>(vibCycles) * lfo(q, vibCycles, 0.0);
        const double driftSwing = Ratio(s.drift) - 1.0;
        const double scoopShare = s.scoop != 0 ? (1.0 - Fall(t, s.scoopTime)) - 1.0 : 0.0;
        double sum = 0.0;
        for (std::size_t k = 0; k < oscillators.size(); ++k) {
            const Oscillator& o = oscillators[k];
            const double cycles = static_cast<double>(o.cycles);
            // Phase modulation: each swing's integral, in radians, for this oscillator's frequency.
            double phase =
                kTwoPi * static_cast<double>(static_cast<long>(q) * o.cycles % static_cast<long>(span)) /
                    static_cast<double>(span) +
                o.phase;
            phase += cycles * vibSwing;
            phase += cycles * driftSwing * (lfo(q, 1, o.driftPhase) + 0.125 * lfo(q, 2, 2.0 * o.driftPhase));
            if (s.scoop != 0)
                phase += kTwoPi * (rootHz * o.ratio) * (Ratio(s.scoop) - 1.0) * s.scoopTime * scoopShare;
            const double c = Cos(phase), si = Sin(phase);
            double re = 1.0, im = 0.0, v = 0.0;
            const std::vector<double>& a = from[k];
            const std::vector<double>& b = to[k];
            for (std::size_t h = 1; h < a.size(); ++h) {
                const double nr = re * c - im * si;
                im = re * si + im * c;
                re = nr;
                v += (a[h] + (b[h] - a[h]) * blend) * im;
            }
            sum += o.level * v;
        }
        wave[n] = sum;
    }

    // Breath or bow: a band of noise that follows the tone's level, with a puff at the start.
    if (s.noise > 0 || s.chiff > 0) {
        Noise noise(s.seed);
        OnePole lo1(s.noiseLo, rate), lo2(s.noiseLo, rate), hi1(s.noiseHi, rate), hi2(s.noiseHi, rate);
        std::vector<double> band(total);
        for (double& v : band) v = hi2.Low(hi1.Low(lo2.High(lo1.High(noise.Next()))));
        if (loop) {
            const std::size_t fade = std::min({Seconds(0.08, rate), start, loop / 2});
            for (std::size_t i = 0; i < fade; ++i) {
                const double w = static_cast<double>(i) / static_cast<double>(fade);
                const std::size_t at = start + loop - fade + i;
                band[at] = band[at] * std::sqrt(1.0 - w) + band[start - fade + i] * std::sqrt(w);
            }
        }
        double toneLevel = 0.0, noiseLevel = 0.0;
        for (std::size_t n = 0; n < total; ++n) {
            toneLevel += wave[n] * wave[n];
            noiseLevel += band[n] * band[n];
        }
        const double scale = noiseLevel > 0 ? std::sqrt(toneLevel / noiseLevel) : 0.0;
        for (std::size_t n = 0; n < total; ++n) {
            const double t = envelopeTime(static_cast<long>(n));
            wave[n] += scale * band[n] * (s.noise + s.chiff * Exp(-t / 0.04));
        }
    }
    for (std::size_t n = 0; n < total; ++n) wave[n] *= amplitude(static_cast<long>(n));
    if (!loop) {
        const std::size_t fade = std::min(total, Seconds(0.01, rate));
        for (std::size_t i = 0; i < fade; ++i)
            wave[total - 1 - i] *= static_cast<double>(i) / static_cast<double>(fade);
    }
    Finish(wave, start, loop, out);
    return true;
}

// Hats and cymbals: six square waves at inharmonic ratios and noise, through two high-pass poles, with an
// attack and a decay; `up` defaults to the top of the format's range, so the shimmer reaches 15 kHz.
bool Metal(Params& p, SynthSample& out, std::string& error) {
    const int up = p.Int("up", 11, 0, 11);
    const double tune = p.Get("tune", 1.0, kDepth);
    const double decay = p.Get("decay", 0.05, kSeconds);
    const double attack = p.Get("attack", 0.0, kSeconds);
    const double metal = p.Get("tone", 0.5, kUnit);
    const double hp = p.Get("hp", 6000, kHz);
    const double lp = p.Get("lp", 0, kHz);
    const double length = p.Get("len", attack + decay * 4, kLength);
    Noise noise(p.Seed(5));
    if (tune <= 0 || decay <= 0) {
        error = "needs a positive tune and decay";
        return false;
    }
    const double rate = RateUp(up);
    CheckFits(Seconds(length, rate), true);
    constexpr std::array<double, 6> kPartials = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    std::array<double, 6> phase{};
    OnePole hp1(hp, rate), hp2(hp, rate), lp1(lp > 0 ? lp : 1.0, rate), lp2(lp > 0 ? lp : 1.0, rate);
    std::vector<double> wave(Seconds(length, rate));
    for (std::size_t n = 0; n < wave.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        double squares = 0.0;
        for (std::size_t i = 0; i < kPartials.size(); ++i) {
            phase[i] += kPartials[i] * tune * 2.0 / rate;
            phase[i] -= std::floor(phase[i]);
            squares += phase[i] < 0.5 ? 1.0 : -1.0;
        }
        const double x = metal * squares / 6.0 + (1.0 - metal) * noise.Next();
        double y = hp2.High(hp1.High(x));
        if (lp > 0) y = lp2.Low(lp1.Low(y));
        const double env = t < attack ? t / attack : Exp(-(t - attack) / decay);
        wave[n] = y * env;
    }
    out.rootMidi = 72 - up;
    FinishDrum(wave, rate, p.Get("sat", 0.0, kDepth), out);
    return true;
}

// Hands clapped by a few people: `bursts` short bursts of band-passed noise a few milliseconds apart, then
// the room's tail.
bool Clap(Params& p, SynthSample& out, std::string& error) {
    const int up = p.Int("up", 9, 0, 11);
    const int bursts = p.Int("bursts", 4, 1, 8);
    const double spacing = p.Get("spacing", 0.009, {0.0, 1.0, " seconds"});
    const double decay = p.Get("decay", 0.12, kSeconds);
    const double rate = RateUp(up);
    OnePole lo1(p.Get("hp", 900, kHz), rate);
    OnePole lo2(p.Get("hp", 900, kHz), rate);
    OnePole hi(p.Get("lp", 7000, kHz), rate);
    OnePole hi2(p.Get("lp", 7000, kHz), rate);
    const double length = p.Get("len", bursts * spacing + decay * 3, kLength);
    Noise noise(p.Seed(9));
    if (spacing <= 0 || decay <= 0) {
        error = "needs a positive spacing and decay";
        return false;
    }
    CheckFits(Seconds(length, rate), true);
    std::vector<double> wave(Seconds(length, rate));
    const double tail = spacing * (bursts - 1);
    for (std::size_t n = 0; n < wave.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        double env = 0.0;
        if (t < tail + spacing) {
            const double inBurst = t - spacing * std::floor(t / spacing);
            env = Exp(-inBurst / 0.0025);
        }
        if (t >= tail) env = std::max(env, 0.7 * Exp(-(t - tail) / decay));
        wave[n] = hi2.Low(hi.Low(lo2.High(lo1.High(noise.Next())))) * env;
    }
    out.rootMidi = 72 - up;
    FinishDrum(wave, rate, p.Get("sat", 0.0, kDepth), out);
    return true;
}

}  // namespace modgen::dsp
