// Owns the instrument synthesiser. Only +, -, *, /, the square root (rounded exactly, like them) and exact
// scalings are used on the way to a sample (our own sine and exponential), so the bytes do not depend on
// the C library's rounding of transcendentals.
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "dsp.h"

namespace modgen {
namespace {

using namespace dsp;

// A one-shot sample that rings to its end: its last 10 ms fade out, so it stops without a click.
void FinishRinging(std::vector<double>& y, int cycle, SynthSample& out) {
    const std::size_t fade = Seconds(0.01);
    for (std::size_t i = 0; i < fade && i < y.size(); ++i)
        y[y.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(fade);
    out.rootMidi = RootForCycle(cycle);
    Finish(y, 0, 0, out);
}

// The harmonic series an additive kind is built from; "pad" is a saw with other defaults.
enum class Shape { kSaw, kSquare, kPulse, kTri, kSine };

std::optional<Shape> AdditiveShape(const std::string& kind) {
    if (kind == "saw" || kind == "pad") return Shape::kSaw;
    if (kind == "square") return Shape::kSquare;
    if (kind == "pulse") return Shape::kPulse;
    if (kind == "tri") return Shape::kTri;
    if (kind == "sine") return Shape::kSine;
    return std::nullopt;
}

// The level of harmonic `h` in the plain waveform, before the even-harmonic weight and the brightness.
double HarmonicLevel(Shape shape, int h, double duty) {
    switch (shape) {
        case Shape::kSaw:
            return 1.0 / h;
        case Shape::kSquare:
            return h % 2 ? 1.0 / h : 0.0;
        case Shape::kPulse:
            return Sin(kPi * h * duty) / h;
        case Shape::kTri:
            return h % 2 ? ((h / 2) % 2 ? -1.0 : 1.0) / (static_cast<double>(h) * h) : 0.0;
        case Shape::kSine:
            return h == 1 ? 1.0 : 0.0;
    }
    return 0.0;
}

// An additive instrument as its parameters describe it.
struct AdditiveTone {
    Shape shape = Shape::kSaw;
    int cycle = 32;
    double duty = 0.25;
    double bright = 0.0;
    double punch = 0.0;
    double punchTime = 0.05;
    double attack = 0.0;
    double decay = 0.0;
    double sustain = 1.0;
    double even = 1.0;  // weight of even harmonics; below 1 hollows the tone
    double hold = 0.0;
    int voices = 1;
    int spread = 1;
    int loopCycles = 1;
};

bool ReadAdditiveTone(Shape shape, bool pad, Params& p, AdditiveTone& tone, std::string& error) {
    tone.shape = shape;
    tone.cycle = p.Int("cycle", 32, 16, 256);
    if (!ValidCycle(tone.cycle)) {
        error = "cycle must be 16, 32, 64, 128 or 256";
        return false;
    }
    tone.duty = p.Get("duty", 0.25, kUnit);
    tone.bright = p.Get("bright", pad ? 5.0 : 0.0, kBrightness);
    tone.punch = p.Get("punch", 0.0, kBrightness);
    tone.punchTime = p.Get("punchtime", 0.05, kSeconds);
    tone.attack = p.Get("attack", 0.0, kSeconds);
    tone.decay = p.Get("decay", 0.0, kSeconds);
    tone.sustain = p.Get("sus", 1.0, kUnit);
    tone.voices = p.Int("voices", pad ? 3 : 1, 1, 5);
    // A period of `spread` cycles, or a loop of `loopcycles`, past 8192 of the shortest cycle could not be
    // held by any sample.
    tone.spread = p.Int("spread", pad ? 64 : 1, 1, 8192);
    tone.even = p.Get("even", 1.0, kLevel);
    tone.loopCycles = p.Int("loopcycles", 1, 1, 8192);
    double defaultHold = tone.attack;
    if (tone.decay > 0) defaultHold = std::max(defaultHold, tone.attack + 5 * tone.decay);
    if (tone.punch > 0) defaultHold = std::max(defaultHold, 5 * tone.punchTime);
    tone.hold = p.Get("hold", defaultHold, kSeconds);
    if (tone.punch > 0 && tone.bright <= 0) {
        // The attack brightens a filtered tone; without a filter the tone would fade to nothing.
        error = "punch needs bright";
        return false;
    }
    return true;
}

struct Component {
    double cycles;  // whole cycles in one period of the sample's loop
    double level;
};

// With several voices the period is `spread` cycles of the root; each voice fits a whole number of its
// own cycles into that span, which is what detunes them. A chord pad adds a just third and fifth (5:4
// or 6:5, and 3:2) and a sub-octave, each on whole cycles too, so one sample holds a whole chord.
bool ChordComponents(const AdditiveTone& tone, Params& p, std::vector<Component>& parts, std::string& error) {
    const int third = p.Int("third", 0, 0, 4);
    const double sub = p.Get("sub", 0.0, kLevel);
    const int voices = tone.voices;
    const int spread = tone.spread;
    auto addChorus = [&](double cycles, double level) {
        for (int voice = 0; voice < voices; ++voice) {
            // Whole cycles only, so the loop stays seamless: the voices sit round the root by whole steps.
            // NOLINTNEXTLINE(bugprone-integer-division)
            parts.push_back({cycles + voice - (voices - 1) / 2, level / voices});
        }
    };
    addChorus(spread, 1.0);
    if (third == 3 || third == 4) {
        addChorus(spread * (third == 4 ? 1.25 : 1.2), 0.8);
        addChorus(spread * 1.5, 0.7);
    } else if (third != 0) {
        error = "third is 3 (minor) or 4 (major)";
        return false;
    }
    if (sub > 0) addChorus(spread * 0.5, sub);
    for (const Component& part : parts)
        if (part.cycles != std::floor(part.cycles) || part.cycles < 1) {
            error = "spread must give every chord tone a whole number of cycles";
            return false;
        }
    return true;
}

// Brightness and level move during the attack and freeze at `body`, so the loop after it is a whole
// number of periods with no seam.
std::vector<double> RenderAdditive(const AdditiveTone& tone, const std::vector<Component>& parts,
                                   std::size_t period, std::size_t body, std::size_t length) {
    const double tFreeze = static_cast<double>(body) / kNativeRate;
    std::vector<double> wave(length);
    for (std::size_t n = 0; n < wave.size(); ++n) {
        const double t = std::min(static_cast<double>(n) / kNativeRate, tFreeze);
        double amp = 1.0;
        if (tone.attack > 0 && t < tone.attack) amp = t / tone.attack;
        if (tone.decay > 0 && t >= tone.attack)
            amp = tone.sustain + (1.0 - tone.sustain) * Exp(-(t - tone.attack) / tone.decay);
        const double brightness = tone.bright + tone.punch * Fall(t, tone.punchTime);
        double v = 0.0;
        for (std::size_t k = 0; k < parts.size(); ++k) {
            const double phase =
                kTwoPi * parts[k].cycles * static_cast<double>(n) / static_cast<double>(period);
            const double startPhase = static_cast<double>(k) * 1.7;  // keeps the voices from peaking together
            // Harmonics stop below half the sample rate, counted for this voice's own pitch.
            const int maxHarmonic = static_cast<int>((static_cast<double>(period) / 2 - 1) / parts[k].cycles);
            for (int h = 1; h <= maxHarmonic; ++h) {
                double a = HarmonicLevel(tone.shape, h, tone.duty);
                double x = h * (phase + startPhase);
                if (tone.shape == Shape::kPulse) x += kPi / 2;
                if (h % 2 == 0) a *= tone.even;
                if (brightness > 0) a /= 1.0 + (h / brightness) * (h / brightness);
                if (a != 0.0) v += parts[k].level * a * Sin(x);
            }
        }
        wave[n] = v * amp;
    }
    return wave;
}

// Additive waveforms: a harmonic series, one voice or a detuned chorus or a whole chord, held by a loop.
bool Additive(Shape shape, bool pad, Params& p, SynthSample& out, std::string& error) {
    AdditiveTone tone;
    std::vector<Component> parts;
    if (!ReadAdditiveTone(shape, pad, p, tone, error) || !ChordComponents(tone, p, parts, error))
        return false;
    const std::size_t period = static_cast<std::size_t>(tone.cycle) * static_cast<std::size_t>(tone.spread);
    const std::size_t body = RoundUpTo(Seconds(tone.hold), period);
    const std::size_t loop = period * static_cast<std::size_t>(parts.size() > 1 ? 1 : tone.loopCycles);
    CheckFits(body + loop, false);
    out.rootMidi = RootForCycle(tone.cycle);
    Finish(RenderAdditive(tone, parts, period, body, body + loop), body, loop, out);
    return true;
}

// The whole number of samples that holds `cycles` cycles of a `period` that is not whole, for the fewest
// cycles (up to 64) that land within a hundredth of a sample of it, so a loop of them closes on itself
// in tune.
std::size_t WholeCycles(double period, int& cycles) {
    cycles = 1;
    double best = 1.0;
    for (int k = 1; k <= 64; ++k) {
        const double span = k * period;
        const double miss = std::fabs(span - std::floor(span + 0.5)) / span;
        if (miss < best - 1e-12) {
            best = miss;
            cycles = k;
        }
        if (std::fabs(span - std::floor(span + 0.5)) < 0.01) break;
    }
    return static_cast<std::size_t>(std::floor(cycles * period + 0.5));
}

// Two-operator FM: a modulator at `ratio` times the carrier, its depth falling with `idecay`.
bool Fm(Params& p, SynthSample& out, std::string& error) {
    const int cycle = p.Int("cycle", 64, 16, 256);
    const double ratio = p.Get("ratio", 3.5, {0.0, 32.0});
    const double index = p.Get("index", 3.0, kDepth);
    const double indexDecay = p.Get("idecay", 0.15, kSeconds);
    const double indexEnd = p.Get("iend", 0.3, kDepth);
    const double decay = p.Get("decay", 0.4, kSeconds);
    const double sustain = p.Get("sus", 0.08, kUnit);
    const double hold = p.Get("hold", 5 * std::max(decay, indexDecay), kSeconds);
    // A bell or an electric piano rings on and dies away instead of holding a frozen loop: `ring` seconds,
    // its last quarter fading to silence.
    const double ring = p.Get("ring", 0.0, kSeconds);
    if (!ValidCycle(cycle) || std::floor(ratio * 2) != ratio * 2) {
        error = "needs a valid cycle and a ratio in halves";
        return false;
    }
    out.rootMidi = RootForCycle(cycle);
    // The carrier's period in samples, and the loop: whole cycles of carrier and modulator together.
    int cycles = 1;
    const double carrier = kNativeRate / NoteHz(out.rootMidi);
    const std::size_t period = WholeCycles(carrier * (std::floor(ratio) == ratio ? 1 : 2), cycles);
    const double loopCycles = cycles * (std::floor(ratio) == ratio ? 1.0 : 2.0);
    const std::size_t body = ring > 0 ? Seconds(ring) : RoundUpTo(Seconds(hold), period);
    const double tFreeze = ring > 0 ? ring : static_cast<double>(body) / kNativeRate;
    CheckFits(ring > 0 ? body : body + period, ring > 0);
    std::vector<double> wave(ring > 0 ? body : body + period);
    for (std::size_t n = 0; n < wave.size(); ++n) {
        const double t = std::min(static_cast<double>(n) / kNativeRate, tFreeze);
        const double depth = indexEnd + (index - indexEnd) * Fall(t, indexDecay);
        double amp = sustain + (1.0 - sustain) * Fall(t, decay);
        if (ring > 0) amp *= std::min(1.0, 4.0 * (1.0 - t / ring));
        const double phase =
            ring > 0 ? kTwoPi * static_cast<double>(n) / carrier
                     : kTwoPi * loopCycles * static_cast<double>(n % period) / static_cast<double>(period);
        wave[n] = amp * Sin(phase + depth * Sin(ratio * phase));
    }
    if (ring > 0)
        Finish(wave, 0, 0, out);
    else
        Finish(wave, body, period, out);
    return true;
}

// A plucked string: a delay line one period long fed back through a symmetric three-tap smoother, which
// delays by a whole number of samples, and a first-order all-pass that supplies the period's fraction, so
// the string sounds its note in tune.
bool Pluck(Params& p, SynthSample& out, std::string& error) {
    const int cycle = p.Int("cycle", 64, 16, 256);
    const double damp = p.Get("damp", 0.995, kUnit);
    const double bright = p.Get("bright", 0.6, kUnit);
    const double length = p.Get("len", 0.8, kLength);
    Noise noise(p.Seed(7));
    if (!ValidCycle(cycle)) {
        error = "cycle must be 16, 32, 64, 128 or 256";
        return false;
    }
    const double delay = kNativeRate / NoteHz(RootForCycle(cycle));
    const std::size_t w = static_cast<std::size_t>(std::floor(delay - 0.1));
    const double fraction = delay - static_cast<double>(w);
    const double coefficient = (1.0 - fraction) / (1.0 + fraction);
    CheckFits(std::max<std::size_t>(Seconds(length), w + 2), true);
    std::vector<double> y(std::max<std::size_t>(Seconds(length), w + 2));
    double lp = 0.0;
    double mean = 0.0;
    for (std::size_t i = 0; i <= w; ++i) {
        lp += bright * (noise.Next() - lp);
        y[i] = lp;
        mean += lp / static_cast<double>(w + 1);
    }
    for (std::size_t i = 0; i <= w; ++i) y[i] -= mean;
    double lastIn = 0.0, lastOut = 0.0;
    for (std::size_t i = w + 1; i < y.size(); ++i) {
        const double smooth = 0.25 * y[i - w - 1] + 0.5 * y[i - w] + 0.25 * y[i - w + 1];
        lastOut = coefficient * smooth + lastIn - coefficient * lastOut;
        lastIn = smooth;
        y[i] = damp * lastOut;
    }
    FinishRinging(y, cycle, out);
    return true;
}

// A trill on a plucked string, fingered rather than picked: after the first pluck the string keeps ringing
// while its length alternates between the main note and one `interval` semitones away, every `step`
// seconds for `notes` notes, each change with a light `pick` of fresh noise, and the last note rings on.
// At a tracker row's length trills cannot go faster than a note a row; in a sample they can. The loop's
// three-tap smoother delays by a whole number of samples and a first-order all-pass supplies the
// fraction, so both notes are in tune (the main note's all-pass is a plain one-sample delay).
bool Trill(Params& p, SynthSample& out, std::string& error) {
    const int cycle = p.Int("cycle", 32, 16, 256);
    const double damp = p.Get("damp", 0.995, kUnit);
    const double bright = p.Get("bright", 0.6, kUnit);
    const double length = p.Get("len", 0.8, kLength);
    const int interval = p.Int("interval", 2, -12, 12);
    const int notes = p.Int("notes", 8, 2, 256);
    const double step = p.Get("step", 0.07, kLength);
    const double pick = p.Get("pick", 0.7, kLevel);
    Noise noise(p.Seed(7));
    if (!ValidCycle(cycle) || interval == 0 || step * notes > length) {
        error =
            "needs a valid cycle, an interval of 1 to 12 semitones up or down and a length that holds its "
            "notes";
        return false;
    }
    constexpr double kLn2 = 0.6931471805599453;
    const double main = kNativeRate / NoteHz(RootForCycle(cycle) + p.Get("cents", 0.0, kCents) / 100.0);
    const double delays[2] = {main, main * Exp(-kLn2 * static_cast<double>(interval) / 12.0)};
    // Each change measures the string over a period of the note before it, half a step in at the first.
    if (static_cast<double>(Seconds(step)) < 2.0 * (std::max(delays[0], delays[1]) + 1.0)) {
        error = "a step is at least two periods of the lower note";
        return false;
    }
    CheckFits(Seconds(length), true);
    std::vector<double> y(Seconds(length));
    // Excitation: one period of smoothed noise with its mean taken out, as the plain pluck starts. A pick on
    // a ringing string is only its attack: the noise's rise from sample to sample, which the loop smooths
    // away within a few periods, scaled to `level` times the first pluck's strength. The ringing itself
    // carries the note, so how loud each note rings does not depend on the noise.
    double firstStrength = 0.0;
    auto excite = [&](std::size_t at, int count, double level) {
        double lp = 0.0;
        double previous = 0.0;
        std::vector<double> burst(static_cast<std::size_t>(count));
        double mean = 0.0;
        for (double& v : burst) {
            previous = lp;
            lp += bright * (noise.Next() - lp);
            v = firstStrength == 0.0 ? lp : lp - previous;
            mean += v / count;
        }
        double strength = 0.0;
        for (double& v : burst) {
            v -= mean;
            strength += v * v / count;
        }
        if (firstStrength == 0.0) firstStrength = strength;
        const double scale = strength > 0.0 ? level * std::sqrt(firstStrength / strength) : 0.0;
        for (std::size_t k = 0; k < burst.size() && at + k < y.size(); ++k) y[at + k] += scale * burst[k];
    };
    // The string's energy over a period halfway through the first note; a finger keeps the trill going, so
    // each change brings the ringing back to it and every fingered note decays from the same level.
    const std::size_t stepSamples = Seconds(step);
    double keptEnergy = 0.0;
    int whole = 0;
    double coefficient = 0.0;
    double lastIn = 0.0;
    double lastOut = 0.0;
    std::size_t start = 0;
    for (int note = 0; note < notes; ++note) {
        const double d = delays[note % 2];
        double gain = 1.0;
        if (note > 0) {
            const std::size_t period = static_cast<std::size_t>(whole) + 1;
            auto energyBefore = [&](std::size_t end) {
                double energy = 0.0;
                for (std::size_t i = end - period; i < end; ++i) energy += y[i] * y[i];
                return energy;
            };
            if (note == 1) keptEnergy = energyBefore(stepSamples / 2);
            const double energy = energyBefore(start);
            if (energy > 0.0) gain = std::min(4.0, std::sqrt(keptEnergy / energy));
        }
        whole = static_cast<int>(std::floor(d - 0.1));
        const double fraction = d - whole;
        coefficient = (1.0 - fraction) / (1.0 + fraction);
        const std::size_t end = note + 1 == notes ? y.size() : start + stepSamples;
        if (note == 0) {
            excite(0, whole + 1, 1.0);
            start = static_cast<std::size_t>(whole) + 1;
        } else {
            excite(start, whole + 1, pick);
        }
        const std::size_t w = static_cast<std::size_t>(whole);
        for (std::size_t i = start; i < end && i < y.size(); ++i) {
            const double before = i >= w + 1 ? y[i - w - 1] : 0.0;
            const double at = i >= w ? y[i - w] : 0.0;
            const double after = i + 1 >= w ? y[i - w + 1] : 0.0;
            const double smooth = 0.25 * before + 0.5 * at + 0.25 * after;
            lastOut = coefficient * smooth + lastIn - coefficient * lastOut;
            lastIn = smooth;
            // The first period of a new note carries the gain; the loop then keeps it.
            y[i] += (i < start + w + 1 ? gain : 1.0) * damp * lastOut;
        }
        start = end;
    }
    // The string's memory carries each change's transient on, so the fingered notes still differ a little:
    // each from the third on is brought to the second's level over its middle half, the gain gliding in over
    // its first 4 ms.
    auto level = [&](int note) {
        const std::size_t from = static_cast<std::size_t>(note) * stepSamples + stepSamples / 4;
        double squares = 0.0;
        for (std::size_t i = from; i < from + stepSamples / 2 && i < y.size(); ++i) squares += y[i] * y[i];
        return std::sqrt(squares);
    };
    const double target = level(1);
    double before = 1.0;
    const std::size_t glide = Seconds(0.004);
    for (int note = 2; note < notes; ++note) {
        const double found = level(note);
        const double gain = found > 0.0 ? std::clamp(target / found, 0.25, 4.0) : 1.0;
        const std::size_t from = static_cast<std::size_t>(note) * stepSamples;
        const std::size_t to = note + 1 == notes ? y.size() : from + stepSamples;
        for (std::size_t i = from; i < to && i < y.size(); ++i) {
            const double w = std::min(1.0, static_cast<double>(i - from) / static_cast<double>(glide));
            y[i] *= before + (gain - before) * w;
        }
        before = gain;
    }
    FinishRinging(y, cycle, out);
    return true;
}

// A drum's points: `len` seconds, by default `sound` (how long it takes to die away), checked before they
// are made.
std::size_t DrumPoints(Params& p, double sound, double rate) {
    const std::size_t points = Seconds(p.Get("len", sound, kLength), rate);
    CheckFits(points, true);
    return points;
}

std::vector<double> KickOrTom(bool kick, Params& p, Noise& noise, double rate) {
    const double f0 = p.Get("f0", kick ? 170 : 260, kHz);
    const double f1 = p.Get("f1", kick ? 48 : 140, kHz);
    const double sweep = p.Get("sweep", kick ? 0.035 : 0.06, kSeconds);
    const double decay = p.Get("decay", kick ? 0.16 : 0.2, kSeconds);
    const double click = p.Get("click", kick ? 0.35 : 0.15, kLevel);
    const double drive = p.Get("drive", kick ? 1.8 : 1.0, kDepth);
    std::vector<double> wave(DrumPoints(p, decay * 3, rate));
    double phase = 0.0;
    for (std::size_t n = 0; n < wave.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        phase += kTwoPi * (f1 + (f0 - f1) * Fall(t, sweep)) / rate;
        const double body = Sin(phase) * Fall(t, decay);
        wave[n] = Tanh(drive * body) + click * noise.Next() * Exp(-t / 0.003);
    }
    return wave;
}

// A drum's shell ringing at `tone` and 1.78 times it, and the wires: a band of noise, plus a brighter
// `snap` that dies sooner.
std::vector<double> Snare(Params& p, Noise& noise, double rate) {
    const double tone = p.Get("tone", 185, kHz);
    const double decay = p.Get("decay", 0.12, kSeconds);
    const double noiseLevel = p.Get("noise", 0.9, kLevel);
    const double snap = p.Get("snap", 0.0, kLevel);
    const double snapDecay = p.Get("snapdecay", 0.03, kSeconds);
    const double bodyDecay = p.Get("bodydecay", 0.045, kSeconds);
    OnePole hp(p.Get("hp", 1200, kHz), rate);
    OnePole lp(p.Get("lp", 7000, kHz), rate);
    OnePole lp2(p.Get("lp", 7000, kHz), rate);
    // A second low-pass pole keeps the wires out of the top octaves.
    const bool steep = p.Int("poles", 1, 1, 2) == 2;
    OnePole snapHp(p.Get("snaphp", 3500, kHz), rate);
    std::vector<double> wave(DrumPoints(p, decay * 3, rate));
    for (std::size_t n = 0; n < wave.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        const double body =
            (Sin(kTwoPi * tone * t) + 0.5 * Sin(kTwoPi * tone * 1.78 * t)) * Fall(t, bodyDecay);
        const double white = noise.Next();
        double hiss = lp.Low(hp.High(white));
        if (steep) hiss = lp2.Low(hiss);
        hiss *= Fall(t, decay);
        wave[n] = 0.6 * body + noiseLevel * 2.0 * hiss + snap * snapHp.High(white) * Fall(t, snapDecay);
    }
    return wave;
}

// Two high-pass poles at one cutoff: a steeper slope than one pole gives, for a thinner hiss.
std::vector<double> HatOrBrush(bool hat, Params& p, Noise& noise, double rate) {
    const double decay = p.Get("decay", hat ? 0.025 : 0.09, kSeconds);
    const double attack = p.Get("attack", hat ? 0.0 : 0.012, kSeconds);
    OnePole hp1(p.Get("hp", hat ? 5000 : 1800, kHz), rate);
    OnePole hp2(p.Get("hp", hat ? 5000 : 1800, kHz), rate);
    OnePole lp(p.Get("lp", hat ? 8000 : 5000, kHz), rate);
    std::vector<double> wave(DrumPoints(p, attack + decay * 3.5, rate));
    for (std::size_t n = 0; n < wave.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        const double env = t < attack ? t / attack : Fall(t - attack, decay);
        wave[n] = lp.Low(hp2.High(hp1.High(noise.Next()))) * env;
    }
    return wave;
}

// A long band of noise that loops without a seam: its start is crossfaded with what follows its end.
void Surf(Params& p, Noise& noise, double rate, SynthSample& out) {
    OnePole lp(p.Get("lp", 900, kHz), rate);
    OnePole hp(p.Get("hp", 150, kHz), rate);
    // At least as long as the crossfade into its start.
    const std::size_t loop = RoundUpTo(Seconds(p.Get("len", 1.0, {0.1, 8.0, " seconds"}), rate), 2);
    const std::size_t fade = Seconds(0.1, rate);
    CheckFits(loop, false);
    std::vector<double> raw(loop + fade);
    for (double& v : raw) v = lp.Low(hp.High(noise.Next()));
    std::vector<double> wave(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(loop));
    for (std::size_t i = 0; i < fade; ++i) {
        const double w = static_cast<double>(i) / static_cast<double>(fade);
        wave[i] = raw[i] * w + raw[loop + i] * (1.0 - w);
    }
    Finish(wave, 0, loop, out);
}

// Drums are one-shots; their root is C5, played a fifth up they get shorter and brighter, which is how one
// kick or tom serves at several pitches. `up` computes one for playing that many semitones above the
// native rate (up to the format's top note, B5 here), so its noise reaches the top octave.
void Drum(const std::string& kind, Params& p, SynthSample& out) {
    Noise noise(p.Seed(1));
    const int up = p.Int("up", 0, 0, 11);
    const double rate = RateUp(up);
    out.rootMidi = 72 - up;
    if (kind == "surf") {
        Surf(p, noise, rate, out);
        return;
    }
    std::vector<double> wave;
    if (kind == "kick" || kind == "tom")
        wave = KickOrTom(kind == "kick", p, noise, rate);
    else if (kind == "snare")
        wave = Snare(p, noise, rate);
    else
        wave = HatOrBrush(kind == "hat", p, noise, rate);
    FinishDrum(wave, rate, p.Get("sat", 0.0, kDepth), out);
}

bool SynthesizeKind(const std::string& kind, Params& p, SynthSample& out, std::string& error) {
    if (const std::optional<Shape> shape = AdditiveShape(kind))
        return Additive(*shape, kind == "pad", p, out, error);
    if (kind == "fm") return Fm(p, out, error);
    if (kind == "pluck") return Pluck(p, out, error);
    if (kind == "trill") return Trill(p, out, error);
    if (kind == "kick" || kind == "tom" || kind == "snare" || kind == "hat" || kind == "brush" ||
        kind == "surf") {
        Drum(kind, p, out);
        return true;
    }
    if (kind == "tone") return Tone(p, out, error);
    if (kind == "metal") return Metal(p, out, error);
    if (kind == "clap") return Clap(p, out, error);
    if (kind == "font") return Font(p, out, error);
    error = "unknown instrument kind";
    return false;
}

}  // namespace

bool Synthesize(const std::string& kind, const SynthParams& params, SynthSample& out, std::string& error) {
    Params p(params);
    bool ok = false;
    try {
        ok = SynthesizeKind(kind, p, out, error);
        if (ok && !p.Unused().empty()) {
            error = "parameter '" + p.Unused() + "' means nothing to it";
            ok = false;
        }
    } catch (const Refusal& refusal) {
        error = refusal.message();
    }
    if (!ok) error = kind + ": " + error;
    return ok;
}

}  // namespace modgen
