// Owns the checks on the ten committed modules and on the tool that writes them.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <set>
#include <string>
#include <vector>

#include "data/tracks.h"
#include "support/command.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = LUMETRA_SOURCE_DIR;

// The disk's tracks in the catalogue's order; three names begin with a capital and must be found exactly so.
const std::vector<std::string> kModules = [] {
    std::vector<std::string> names;
    for (const char* file : TrackTableFiles) names.push_back(fs::path(file).filename().string());
    return names;
}();

constexpr int kRate = 44100;

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The player's settings: 60 % stereo separation, four-tap interpolation, no gain.
void UsePlayerSettings(openmpt::module& mod) {
    mod.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 60);
    mod.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 4);
    mod.set_render_param(openmpt::module::RENDER_MASTERGAIN_MILLIBEL, 0);
}

TEST(ModuleFiles, RegeneratingFromTheScoresGivesTheCommittedBytes) {
    const fs::path out = fs::temp_directory_path() / ("modgen-test-" + std::to_string(::getpid()));
    fs::remove_all(out);
    const std::string command = std::string(MODGEN_PATH) + " '" + (kSource / "tools/modgen/scores").string() +
                                "' '" + out.string() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(out)) written.insert(entry.path().filename().string());
    EXPECT_EQ(written, std::set<std::string>(kModules.begin(), kModules.end()));
    for (const std::string& name : written)
        EXPECT_TRUE(ReadFile(out / name) == ReadFile(kSource / "mods" / name))
            << name << " differs from its score";
    fs::remove_all(out);
}

TEST(ModuleFiles, NamesMatchTheCatalogueIncludingCase) {
    // Listed, not probed: a probe would also succeed on a file system that ignores case.
    std::set<std::string> present;
    for (const auto& entry : fs::directory_iterator(kSource / "mods"))
        if (entry.path().extension() == ".mod") present.insert(entry.path().filename().string());
    EXPECT_EQ(present, std::set<std::string>(kModules.begin(), kModules.end()));
}

// Runs modgen on one score written into a fresh folder; returns its exit status and what it printed.
struct ModgenRun {
    int status = -1;
    std::string output;
    fs::path dir;
};

ModgenRun RunModgen(const std::string& name, const std::string& score) {
    ModgenRun run;
    run.dir = fs::temp_directory_path() / ("modgen-score-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(run.dir);
    fs::create_directories(run.dir / "in");
    std::ofstream(run.dir / "in" / (name + ".score")) << score;
    const std::string command = std::string(MODGEN_PATH) + " '" + (run.dir / "in").string() + "' '" +
                                (run.dir / "out").string() + "' > '" + (run.dir / "log").string() + "' 2>&1";
    run.status = std::system(command.c_str());
    std::ifstream log(run.dir / "log");
    run.output.assign(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    return run;
}

// Two bars of a tune: enough for the compiler to place speed, tempo, the break and the jump back.
const std::string kSmallSong = R"(title small
tempo 125
speed 6
sample lead pulse cycle=32 duty=0.25 vol=40
sample kick kick
kit k=kick
line tune @lead C5:4 E5:4 G5:4 F#5:4  # a sharp is not a comment
pattern a rows=32
1 $tune $tune
2 echo 1 2 50
4 %k.......k....... %k...k...k...k...
end
pattern b rows=32
1 t-5 $tune $tune
4 %k.......k....... %k...k...k...k...
end
order a b
loop 0
)";

TEST(ModgenScores, ASmallSongCompilesToTheRowsAndTimeItWrites) {
    const ModgenRun run = RunModgen("small", kSmallSong);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::uint8_t> bytes = ReadFile(run.dir / "out" / "small.mod");
    openmpt::module mod(bytes);
    // Two 32-row patterns at speed 6 and tempo 125: 64 rows of 0.12 s.
    EXPECT_NEAR(mod.get_duration_seconds(), 7.68, 0.01);
    EXPECT_EQ(mod.get_num_orders(), 2);
    fs::remove_all(run.dir);
}

TEST(ModgenScores, RefusesScoresThatWouldMakeABrokenModule) {
    const std::string head = "tempo 125\nsample lead pulse cycle=32\n";
    const std::string silent = "pattern a\n1 -:64\nend\n";
    struct Case {
        const char* name;
        std::string score;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"short", head + "pattern a\n1 @lead C5:60\nend\norder a\n", "has 60 rows, not 64"},
        {"range", head + "pattern a\n1 @lead C7:64\nend\norder a\n", "outside the three octaves"},
        {"unplayed", head + silent + "pattern b\n1 @lead C5:64\nend\norder a\n", "never played"},
        {"lastplays", head + silent + "pattern b\n1 @lead C5:64\nend\norder b a b\n", "must play once"},
        {"crowded",
         head + "pattern a\n1 @lead C5:64+047\n2 @lead C5:64+047\n3 @lead C5:64+047\n"
                "4 @lead C5:64+047\nend\norder a\n",
         "free effect columns"},
        {"punch", "sample lead tri cycle=16 punch=3\n" + silent + "order a\n", "punch needs bright"},
        {"kind", "sample lead theremin\n" + silent + "order a\n", "unknown instrument kind"},
        {"fontpreset", "sample s font preset=300\n" + silent + "order a\n",
         "font: preset is 0 to 127, not 300"},
        {"fontbank", "sample s font bank=128 preset=99\n" + silent + "order a\n", "has no preset 99"},
        // These once aborted the tool or wrote a different command than the one asked for.
        {"effect", head + "pattern a\n1 @lead C5:64!xyz\nend\norder a\n", "three hex digits"},
        {"octave", head + "pattern a\n1 @lead C99999999999:64\nend\norder a\n", "octaves are 0 to 9"},
        {"kitnote", head + "kit k=lead:40:v5\n" + silent + "order a\n", "a kit note is written like C5"},
        {"kitvolume", head + "kit k=lead:300\n" + silent + "order a\n", "volume is 0 to 64"},
        // A carried echo is one block of rows, so the patterns before it must leave it the same tail.
        {"carry",
         head + "pattern a\n1 @lead C5:64\nend\npattern b\n1 @lead E5:61 G5:3\n2 echo 1 3 50\nend\n"
                "pattern c\n1 @lead D5:64\n2 echo 1 3 50 carry\nend\npattern d\n1 @lead F5:64\nend\n"
                "order a c b c d\n",
         "end differently"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ModgenRun run = RunModgen(c.name, c.score);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        fs::remove_all(run.dir);
    }
}

// Layout read byte by byte, as the oldest players read it: any slip in lengths shows as a size mismatch.
struct Layout {
    std::vector<int> order;
    int patterns = 0;
    std::size_t sampleBytes = 0;
    std::vector<std::vector<std::uint8_t>> patternData;
};

Layout ReadLayout(const std::vector<std::uint8_t>& bytes) {
    Layout layout;
    if (bytes.size() < 1084) return layout;
    for (int s = 0; s < 31; ++s) {
        const std::size_t h = 20 + static_cast<std::size_t>(s) * 30;
        const std::size_t words = static_cast<std::size_t>(bytes[h + 22] << 8 | bytes[h + 23]);
        layout.sampleBytes += words * 2;
    }
    const int length = bytes[950];
    for (int i = 0; i < length; ++i) {
        layout.order.push_back(bytes[952 + static_cast<std::size_t>(i)]);
        layout.patterns = std::max(layout.patterns, layout.order.back() + 1);
    }
    for (int p = 0; p < layout.patterns; ++p) {
        const auto begin = bytes.begin() + 1084 + p * 1024;
        if (1084 + static_cast<std::size_t>(p + 1) * 1024 <= bytes.size())
            layout.patternData.emplace_back(begin, begin + 1024);
    }
    return layout;
}

TEST(ModuleFiles, LayoutIsFourChannelAmigaWithUniquePatternsAcrossTheDisk) {
    std::set<std::vector<std::uint8_t>> seen;
    for (const std::string& name : kModules) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> bytes = ReadFile(kSource / "mods" / name);
        ASSERT_GE(bytes.size(), 1084u);
        EXPECT_EQ(std::string(bytes.begin() + 1080, bytes.begin() + 1084), "M.K.");
        EXPECT_EQ(bytes[951], 127);
        const Layout layout = ReadLayout(bytes);
        ASSERT_FALSE(layout.order.empty());
        EXPECT_EQ(bytes.size(), 1084 + static_cast<std::size_t>(layout.patterns) * 1024 + layout.sampleBytes);
        for (const auto& pattern : layout.patternData)
            EXPECT_TRUE(seen.insert(pattern).second) << "a pattern appears twice on the disk";
        // Notes stay within the three octaves every tracker plays (periods 113..856).
        for (const auto& pattern : layout.patternData) {
            for (std::size_t cell = 0; cell < pattern.size(); cell += 4) {
                const int period = (pattern[cell] & 0x0F) << 8 | pattern[cell + 1];
                if (period) {
                    EXPECT_TRUE(period >= 113 && period <= 856) << "period " << period;
                }
            }
        }
    }
}

struct PatternCell {
    int period = 0;
    int sample = 0;
    int effect = 0;
};

PatternCell CellAt(const Layout& layout, int pattern, int row, int channel) {
    const std::uint8_t* c = &layout.patternData[static_cast<std::size_t>(pattern)]
                                               [static_cast<std::size_t>(row * 16 + (channel - 1) * 4)];
    return {(c[0] & 0x0F) << 8 | c[1], (c[0] & 0xF0) | c[2] >> 4, (c[2] & 0x0F) << 8 | c[3]};
}

TEST(ModgenScores, ACarriedEchoPlaysThePhraseThatEndedThePatternBefore) {
    // The last two notes of "a" echo three rows late, past its end: with "carry" they open "b".
    const ModgenRun run = RunModgen("carry", R"(tempo 125
sample lead pulse cycle=32 duty=0.25 vol=40
pattern a rows=16
1 @lead C5:8 -:6 E5:1 G5:1
2 echo 1 3 50
end
pattern b rows=16
1 @lead D5:16
2 echo 1 3 50 carry
end
order a b
)");
    ASSERT_EQ(run.status, 0) << run.output;
    const Layout layout = ReadLayout(ReadFile(run.dir / "out" / "carry.mod"));
    ASSERT_EQ(layout.patternData.size(), 2u);
    EXPECT_EQ(CellAt(layout, 1, 0, 2).period, 0) << "a hold echoes as nothing";
    for (const auto& [from, to] : {std::pair{14, 1}, std::pair{15, 2}}) {
        const PatternCell original = CellAt(layout, 0, from, 1);
        const PatternCell echo = CellAt(layout, 1, to, 2);
        EXPECT_EQ(echo.period, original.period) << "row " << to;
        EXPECT_EQ(echo.sample, original.sample) << "row " << to;
        EXPECT_EQ(echo.effect, 0xC14) << "row " << to << ": half of volume 40";
    }
    EXPECT_EQ(CellAt(layout, 1, 3, 2).period, CellAt(layout, 1, 0, 1).period) << "b's own echo from row 3";
    fs::remove_all(run.dir);
}

TEST(ModgenScores, ASingingSampleSlidesToNearNotesAndVariesItsVibratoFromNoteToNote) {
    const ModgenRun run = RunModgen("sing", R"(tempo 125
sample lead pulse cycle=32 duty=0.25 vol=40 sing=100 glide=100
pattern a
1 @lead C5:8 D5:8 E5:8 G5:8 C5:8 A4:8 B4:8 C5:8*433
end
order a
)");
    ASSERT_EQ(run.status, 0) << run.output;
    const Layout layout = ReadLayout(ReadFile(run.dir / "out" / "sing.mod"));
    ASSERT_EQ(layout.patternData.size(), 1u);
    std::set<std::pair<int, int>> shapes;  // (row the vibrato starts, its first command) per note
    for (int note = 0; note < 8; ++note) {
        SCOPED_TRACE(note);
        const PatternCell onset = CellAt(layout, 0, note * 8, 1);
        if (note > 0) {
            // Every step here is a fifth or less: the note slides from the last one, fast enough to arrive
            // within two rows of five moving ticks.
            const int from = CellAt(layout, 0, (note - 1) * 8, 1).period;
            EXPECT_EQ(onset.sample, 0) << "a slide keeps the running note";
            ASSERT_EQ(onset.effect >> 8, 0x3);
            EXPECT_GE((onset.effect & 0xFF) * 5 * 2, std::abs(from - onset.period));
        }
        if (note == 7) {
            for (int row = 57; row < 64; ++row)
                EXPECT_EQ(CellAt(layout, 0, row, 1).effect, 0x433) << "a written vibrato stays as written";
            continue;
        }
        for (int row = note * 8 + 1; row < note * 8 + 8; ++row) {
            const int effect = CellAt(layout, 0, row, 1).effect;
            if (effect >> 8 == 0x4) {
                shapes.insert({row - note * 8, effect});
                break;
            }
        }
    }
    EXPECT_GE(shapes.size(), 3u) << "held notes sing alike";
    fs::remove_all(run.dir);
}

// The period of an 8-bit waveform around `centre`, by autocorrelation refined between lags.
// The strongest frequency within half a semitone of `hz` in `mono` (a Hann-windowed scan in 0.2-cent
// steps), as cents from `hz`, for `mono` at `rate`.
double CentsFrom(const std::vector<float>& mono, double hz, double rate = kRate) {
    const double pi = 3.141592653589793;
    double best = 0.0, bestPower = -1.0;
    for (double cents = -50.0; cents <= 50.0; cents += 0.2) {
        const double f = hz * std::pow(2.0, cents / 1200.0);
        double re = 0.0, im = 0.0;
        for (std::size_t i = 0; i < mono.size(); ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * pi * double(i) / double(mono.size()));
            re += w * mono[i] * std::cos(2 * pi * f * double(i) / rate);
            im += w * mono[i] * std::sin(2 * pi * f * double(i) / rate);
        }
        if (re * re + im * im > bestPower) {
            bestPower = re * re + im * im;
            best = cents;
        }
    }
    return best;
}

// C5's period in samples at the rate a sample plays as C5 (period 214 on the PAL clock, as the player
// plays it): 523.25 Hz less the 2 cents that centre the period table's notes on A440.
const double kC5Period = 7093789.2 / 428.0 / (523.2511306 * std::pow(2.0, -2.0 / 1200.0));

double PeriodAround(const std::vector<std::int8_t>& wave, std::size_t centre, int shortest, int longest) {
    constexpr std::size_t kWindow = 400;
    auto correlation = [&](int lag) {
        double sum = 0.0;
        for (std::size_t i = centre - kWindow / 2; i < centre + kWindow / 2; ++i)
            sum += double(wave[i]) * wave[i + static_cast<std::size_t>(lag)];
        return sum;
    };
    int best = shortest;
    for (int lag = shortest; lag <= longest; ++lag)
        if (correlation(lag) > correlation(best)) best = lag;
    const double a = correlation(best - 1), b = correlation(best), c = correlation(best + 1);
    return best + 0.5 * (a - c) / (a - 2 * b + c);
}

// The sample of a module modgen wrote with one sample and one pattern: the 8-bit wave that follows the
// pattern, and the length and loop its header gives, in bytes.
struct OnlySample {
    std::vector<std::int8_t> wave;
    std::size_t length = 0;
    std::size_t loopStart = 0;
    std::size_t loopLength = 0;
};

OnlySample ReadOnlySample(const std::vector<std::uint8_t>& bytes) {
    constexpr std::size_t kWaveAt = 1084 + 1024;  // the header, then one pattern
    const auto words = [&](std::size_t at) {
        return static_cast<std::size_t>(bytes[at] << 8 | bytes[at + 1]) * 2;
    };
    OnlySample sample;
    sample.length = words(42);
    sample.loopStart = words(46);
    sample.loopLength = words(48);
    if (bytes.size() > kWaveAt) sample.wave.assign(bytes.begin() + kWaveAt, bytes.end());
    return sample;
}

TEST(ModgenScores, TwoSectionsWrittenAlikeBecomeOnePatternPlayedTwiceAndFadersScaleEveryVolume) {
    // "verse" and "again" come out the same; "intro" and "end" differ from them by speed, tempo and the jump.
    const ModgenRun run = RunModgen("reuse", R"(tempo 125
sample lead pulse cycle=32 vol=40 fader=50
sample kick kick vol=64
kit k=kick:40
pattern intro rows=16
1 @lead C5:16
end
pattern verse rows=16
1 @lead E5:8 G5:8v60
4 %k...............
end
pattern again rows=16
1 @lead E5:8 G5:8v60
4 %k...............
end
pattern end rows=16
1 @lead C5:16
end
order intro verse again end
)");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::uint8_t> bytes = ReadFile(run.dir / "out" / "reuse.mod");
    const Layout layout = ReadLayout(bytes);
    EXPECT_EQ(layout.order, (std::vector<int>{0, 1, 1, 2}));
    ASSERT_EQ(layout.patternData.size(), 3u);
    EXPECT_EQ(bytes[20 + 25], 20) << "the lead's default volume, 40 at a fader of 50 %";
    EXPECT_EQ(CellAt(layout, 1, 8, 1).effect, 0xC1E) << "a written 60 at 50 %";
    EXPECT_EQ(CellAt(layout, 1, 0, 4).effect, 0xC28) << "the kick has no fader: its kit volume stands";
    fs::remove_all(run.dir);
}

// A held tone is a long loop that closes on itself and keeps its pitch while it moves.
TEST(ModgenScores, AMovingToneLoopsForLongWithoutASeamAndStaysInTune) {
    const ModgenRun run = RunModgen("tone", R"(tempo 125
sample lead tone octave=5 saw=1 pulse=0.6 duty=0.3 pwm=0.1 bright=6 sweep=0.3 voices=2 detune=4 drift=3 vib=15 noise=0.05 len=0.9 loop=0.6
pattern a
1 @lead C5:64
end
order a
)");
    ASSERT_EQ(run.status, 0) << run.output;
    const auto [wave, length, loopStart, loopLength] = ReadOnlySample(ReadFile(run.dir / "out" / "tone.mod"));
    ASSERT_EQ(wave.size(), length);
    constexpr double kNative = 7093789.2 / 428.0;
    EXPECT_GE(static_cast<double>(loopLength) / kNative, 0.5) << "a loop of half a second or more";
    EXPECT_EQ(loopStart + loopLength, length);
    int inside = 0;
    for (std::size_t i = loopStart + 1; i < loopStart + loopLength; ++i)
        inside = std::max(inside, std::abs(wave[i] - wave[i - 1]));
    EXPECT_LE(std::abs(wave[loopStart] - wave[loopStart + loopLength - 1]), inside)
        << "the seam steps no further";
    // At the rate C5 plays, a period of C5 at A440 (2 cents flat, where the period table centres); drift
    // and vibrato move it a few cents either way.
    for (const std::size_t centre : {loopStart + 1000, loopStart + loopLength / 2, length - 1500})
        EXPECT_NEAR(PeriodAround(wave, centre, 24, 40), kC5Period, kC5Period * 0.012) << "at " << centre;
    fs::remove_all(run.dir);
}

TEST(ModgenScores, ATrillSampleAlternatesTwoInTuneNotesRingingAlike) {
    const ModgenRun run = RunModgen("trill", R"(tempo 125
sample trill trill cycle=32 interval=2 notes=4 step=0.1 len=0.5
pattern a
1 @trill C5:64
end
order a
)");
    ASSERT_EQ(run.status, 0) << run.output;
    const OnlySample sample = ReadOnlySample(ReadFile(run.dir / "out" / "trill.mod"));
    ASSERT_EQ(sample.wave.size(), sample.length);
    const std::vector<std::int8_t>& wave = sample.wave;
    // Each note lasts a tenth of a second at the rate a sample plays as C5, a period of 32 samples there.
    const double kNative = 7093789.2 / 428.0;
    const std::size_t step = static_cast<std::size_t>(0.1 * kNative + 0.5);
    const double upper = kC5Period / std::pow(2.0, 2.0 / 12.0);
    std::vector<double> levels;
    for (std::size_t note = 0; note < 4; ++note) {
        SCOPED_TRACE(note);
        const std::size_t centre = note * step + step / 2;
        const std::vector<float> ringing(wave.begin() + static_cast<std::ptrdiff_t>(centre - step / 4),
                                         wave.begin() + static_cast<std::ptrdiff_t>(centre + step / 4));
        EXPECT_NEAR(CentsFrom(ringing, kNative / (note % 2 ? upper : kC5Period), kNative), 0.0, 3.0);
        double squares = 0.0;
        for (std::size_t i = note * step + step / 4; i < note * step + step * 3 / 4; ++i)
            squares += double(wave[i]) * wave[i];
        levels.push_back(10 * std::log10(squares));
    }
    // The first note is plucked and louder; the fingered ones ring alike, whatever the noise of each pick.
    for (std::size_t note = 1; note < 4; ++note) {
        EXPECT_NEAR(levels[note], levels[1], 2.0) << "note " << note;
        EXPECT_NEAR(levels[note], levels[0] - 4.0, 3.0) << "note " << note;
    }
    fs::remove_all(run.dir);
}

// Every kind that holds a pitch, played by the player as a module plays it, sounds its note at A440 equal
// temperament, less the 2 cents every sample is built flat: each plays the note whose period is 214, where
// the table is exact.
TEST(ModgenScores, EveryPitchedKindSoundsItsNoteAtA440AsThePlayerPlaysIt) {
    struct Kind {
        std::string name, sample, note;
        double hz;
        double tolerance = 1.0;  // cents; a recording is only as steady as it was played
    };
    const std::vector<Kind> kinds = {
        {"tone", "tone octave=5 saw=1 bright=6 len=1.0 loop=0.6", "C5", 523.2511},
        {"toneup", "tone octave=5 up=5 saw=1 bright=6 len=1.0 loop=0.6", "G4", 391.9954},
        {"pluck", "pluck cycle=32 damp=0.999 len=0.8", "C5", 523.2511},
        {"fm", "fm cycle=32 ratio=2 index=1 ring=1.0", "C5", 523.2511},
        {"trill", "trill cycle=32 interval=2 notes=2 step=0.5 len=1.0", "C5", 523.2511},
        {"font", "font preset=71 octave=5", "C5", 523.2511, 4.0},
    };
    for (const auto& [name, sample, note, hz, tolerance] : kinds) {
        SCOPED_TRACE(name);
        const ModgenRun run = RunModgen(name, "tempo 125\nsample s " + sample + "\npattern a rows=16\n1 @s " +
                                                  note + ":16\nend\norder a\n");
        ASSERT_EQ(run.status, 0) << run.output;
        openmpt::module mod(ReadFile(run.dir / "out" / (name + ".mod")));
        UsePlayerSettings(mod);
        std::vector<float> stereo(2 * kRate / 2), mono;
        mod.read_interleaved_stereo(kRate, kRate / 20, stereo.data());  // past the attack
        const std::size_t n = mod.read_interleaved_stereo(kRate, kRate / 4, stereo.data());
        for (std::size_t i = 0; i < n; ++i) mono.push_back(stereo[2 * i] + stereo[2 * i + 1]);
        EXPECT_NEAR(CentsFrom(mono, hz), -2.0, tolerance);
        fs::remove_all(run.dir);
    }
}

// A recorded instrument keeps its recording's loop, repeated to a whole number of samples that holds it in
// tune, long enough not to buzz, and closing without a step larger than any inside it.
TEST(ModgenScores, ARecordedInstrumentLoopsLongAndWithoutASeam) {
    const ModgenRun run = RunModgen("flute",
                                    "tempo 125\nsample flute font preset=73 octave=6\n"
                                    "pattern a rows=16\n1 @flute C6:16\nend\norder a\n");
    ASSERT_EQ(run.status, 0) << run.output;
    const auto [wave, length, loopStart, loopLength] =
        ReadOnlySample(ReadFile(run.dir / "out" / "flute.mod"));
    ASSERT_EQ(wave.size(), length);
    constexpr double kNative = 7093789.2 / 428.0;
    EXPECT_GE(static_cast<double>(loopLength) / kNative, 0.05);
    EXPECT_EQ(loopStart + loopLength, length);
    int inside = 0;
    for (std::size_t i = loopStart + 1; i < loopStart + loopLength; ++i)
        inside = std::max(inside, std::abs(wave[i] - wave[i - 1]));
    EXPECT_LE(std::abs(wave[loopStart] - wave[loopStart + loopLength - 1]), inside);
    fs::remove_all(run.dir);
}

// Without the soundfont the tool says which file it needs instead of writing a module without the sound.
TEST(ModgenScores, AMissingSoundfontIsNamed) {
    ::setenv("MODGEN_SOUNDFONT", "/nonexistent/none.sf2", 1);
    const ModgenRun run = RunModgen("nofont",
                                    "tempo 125\nsample s font preset=0\npattern a\n1 -:64\nend\n"
                                    "order a\n");
    ::unsetenv("MODGEN_SOUNDFONT");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("cannot read the soundfont /nonexistent/none.sf2"), std::string::npos)
        << run.output;
    fs::remove_all(run.dir);
}

// AddressSanitizer reserves terabytes of address space, so a limit on it would stop the tool at its start.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// modgen over the scores of `dir` in 200 MB of address space and 20 s of CPU: a compiler that allocates or
// loops without bound is stopped by the limit and fails the test, instead of taking the machine.
testing_support::Ran RunModgenBounded(const fs::path& dir) {
    testing_support::RunOptions options;
    options.before_start = [] {
        const rlimit cpu{20, 20};
        ::setrlimit(RLIMIT_CPU, &cpu);
        if (!kAddressSanitizer) {
            const rlimit memory{200 << 20, 200 << 20};
            ::setrlimit(RLIMIT_AS, &memory);
        }
    };
    return testing_support::Run({MODGEN_PATH, dir.string(), (dir / "out").string()}, options);
}

// The scores in tests/mods/absurd/ each say on their first line how they must be refused ("# refused at line
// N: MESSAGE"): absurd lengths, repeats, counts and parameters, NaN and infinity, names a module cannot
// store. A score past 1 MiB is made here. Each ends with status 1 and "NAME.score:N: ...MESSAGE", writing
// nothing.
TEST(ModgenScores, RefusesAbsurdScoresSayingWhereBeforeMakingAnything) {
    struct Case {
        std::string name, text;
        int line = 0;
        std::string message;
    };
    std::vector<Case> cases;
    const std::string heading = "# refused at line ";
    for (const auto& entry : fs::directory_iterator(kSource / "tests/mods/absurd")) {
        Case c;
        c.name = entry.path().stem().string();
        std::ifstream in(entry.path(), std::ios::binary);
        c.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const std::string first = c.text.substr(0, c.text.find('\n'));
        ASSERT_EQ(first.compare(0, heading.size(), heading), 0) << c.name << ": " << first;
        c.line = std::atoi(first.c_str() + heading.size());
        c.message = first.substr(first.find(": ") + 2);
        cases.push_back(c);
    }
    ASSERT_FALSE(cases.empty());
    // 64 bytes a line: the first MiB ends with line 16384.
    std::string big;
    while (big.size() <= (1u << 20)) big += "# " + std::string(61, '.') + "\n";
    cases.push_back({"past-a-mebibyte", big + "order a\n", 16385, "a score is at most 1 MiB"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = testing_support::ScratchFolder("absurd-" + c.name);
        std::ofstream(dir / (c.name + ".score"), std::ios::binary) << c.text;
        const testing_support::Ran ran = RunModgenBounded(dir);
        EXPECT_EQ(ran.signal, 0) << ran;
        EXPECT_EQ(ran.status, 1) << ran;
        EXPECT_NE(ran.err.find(c.name + ".score:" + std::to_string(c.line) + ": "), std::string::npos) << ran;
        EXPECT_NE(ran.err.find(c.message), std::string::npos) << ran;
        EXPECT_FALSE(fs::exists(dir / "out" / (c.name + ".mod")));
    }
}

// A decay of 0 is over at once: the sample is the one the shortest decay gives, where 0 used to put NaN into
// the envelope (and a NaN made into an integer).
TEST(ModgenScores, ADecayOfZeroIsOverAtOnce) {
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"filter", "tone fenv=1 fdecay=#"},
        {"scoop", "tone scoop=50 scooptime=#"},
        {"sweep", "kick sweep=# len=0.2"},
        {"kick", "kick decay=# len=0.2"},
        {"snare", "snare snap=1 bodydecay=# snapdecay=#"},
        {"fm", "fm idecay=# decay=#"},
        {"punch", "saw bright=2 punch=1 punchtime=#"},
        {"hat", "hat decay=# len=0.1"},
    };
    for (const auto& [name, sample] : kinds) {
        SCOPED_TRACE(name);
        std::vector<std::vector<std::uint8_t>> modules;
        for (const std::string decay : {"0", "1e-9"}) {
            std::string written = sample;
            for (std::size_t at; (at = written.find('#')) != std::string::npos;)
                written.replace(at, 1, decay);
            const ModgenRun run =
                RunModgen(name, "tempo 125\nsample s " + written + "\npattern a\n1 -:64\nend\norder a\n");
            ASSERT_EQ(run.status, 0) << written << "\n" << run.output;
            modules.push_back(ReadFile(run.dir / "out" / (name + ".mod")));
            fs::remove_all(run.dir);
        }
        EXPECT_TRUE(modules[0] == modules[1]);
        const OnlySample only = ReadOnlySample(modules[0]);
        EXPECT_TRUE(std::any_of(only.wave.begin(), only.wave.end(), [](std::int8_t v) { return v != 0; }));
    }
}

class ModulePlayback : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        bytes_ = ReadFile(kSource / "mods" / GetParam());
        ASSERT_FALSE(bytes_.empty());
    }
    std::vector<std::uint8_t> bytes_;
};

TEST_P(ModulePlayback, OneLoopIsAudibleUnclippedAndBetweenNinetySecondsAndThreeMinutes) {
    openmpt::module mod(bytes_);
    UsePlayerSettings(mod);
    EXPECT_EQ(mod.get_num_channels(), 4);
    const double seconds = mod.get_duration_seconds();
    EXPECT_GE(seconds, 90.0);
    EXPECT_LE(seconds, 180.0);

    std::vector<float> buffer(2 * 4410);
    double sumSquares = 0.0;
    float peak = 0.0f;
    std::size_t frames = 0;
    int silentStretch = 0;
    int longestSilence = 0;
    while (std::size_t n = mod.read_interleaved_stereo(kRate, 4410, buffer.data())) {
        double blockSquares = 0.0;
        for (std::size_t i = 0; i < 2 * n; ++i) {
            blockSquares += double(buffer[i]) * buffer[i];
            peak = std::max(peak, std::fabs(buffer[i]));
        }
        sumSquares += blockSquares;
        frames += n;
        // A tenth of a second below -60 dBFS counts as silence; a rest of a few beats is music, more is a
        // hole.
        silentStretch =
            std::sqrt(blockSquares / (2.0 * static_cast<double>(n))) < 1e-3 ? silentStretch + 1 : 0;
        longestSilence = std::max(longestSilence, silentStretch);
    }
    const double rms = std::sqrt(sumSquares / (2.0 * static_cast<double>(frames)));
    EXPECT_GT(20 * std::log10(rms), -30.0) << "the module is close to silent";
    EXPECT_LT(peak, 1.0f) << "the mix clips";
    EXPECT_LE(longestSilence, 20) << "more than two seconds of silence";
}

TEST_P(ModulePlayback, RepeatsForNinetySecondsToThreeMinutesAndWrapsWithoutAGapOrAClick) {
    openmpt::module mod(bytes_);
    UsePlayerSettings(mod);
    mod.set_repeat_count(-1);
    const double seconds = mod.get_duration_seconds();

    // Render in small blocks; a block in which the order position runs backwards holds a wrap. Two
    // wraps give the length of the part that repeats, which may start after an intro.
    constexpr std::size_t kBlock = 256;
    std::vector<float> audio;
    std::vector<float> block(2 * kBlock);
    std::vector<std::size_t> wraps;
    int lastOrder = 0;
    while (wraps.size() < 2 && audio.size() / 2 < static_cast<std::size_t>((2 * seconds + 4.0) * kRate)) {
        const std::size_t n = mod.read_interleaved_stereo(kRate, kBlock, block.data());
        ASSERT_EQ(n, kBlock) << "playback stopped instead of looping";
        audio.insert(audio.end(), block.begin(), block.end());
        const int order = mod.get_current_order();
        if (order < lastOrder) wraps.push_back(audio.size() / 2 - kBlock);
        lastOrder = order;
    }
    ASSERT_EQ(wraps.size(), 2u) << "the song did not jump back twice";
    const std::size_t wrapFrame = wraps[0];
    const double repeatSeconds = static_cast<double>(wraps[1] - wraps[0]) / kRate;
    EXPECT_GE(repeatSeconds, 90.0);
    EXPECT_LE(repeatSeconds, 180.0);
    // The order number changes on a row boundary, so the wrap is seen within a row (under 0.25 s here).
    EXPECT_NEAR(static_cast<double>(wrapFrame) / kRate, seconds, 0.25);

    // No gap: every 50 ms window around the wrap keeps sounding.
    const std::size_t window = kRate / 20;
    for (std::size_t start = wrapFrame - kRate; start + window < wrapFrame + kRate; start += window) {
        double squares = 0.0;
        for (std::size_t i = 2 * start; i < 2 * (start + window); ++i) squares += double(audio[i]) * audio[i];
        EXPECT_GT(std::sqrt(squares / (2.0 * static_cast<double>(window))), 1e-3)
            << "gap at " << start << " (wrap at " << wrapFrame << ")";
    }

    // No click: the largest step between neighbouring samples at the wrap is no larger than the
    // largest step the music itself takes anywhere in its loop.
    auto largestStep = [&](std::size_t from, std::size_t to) {
        float step = 0.0f;
        for (std::size_t i = 2 * from + 2; i < 2 * to; ++i)
            step = std::max(step, std::fabs(audio[i] - audio[i - 2]));
        return step;
    };
    const float musical = largestStep(0, wrapFrame - kRate / 100);
    EXPECT_LE(largestStep(wrapFrame - kRate / 100, wrapFrame + kRate / 100), musical);
}

INSTANTIATE_TEST_SUITE_P(Disk, ModulePlayback, ::testing::ValuesIn(kModules),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             return param.param.substr(0, param.param.find('.'));
                         });

}  // namespace
