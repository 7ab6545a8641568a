// Owns the module player's tests: the library calls each operation makes, read from the call log, and what
// the listener hears at start-up, at a switch and through the fade.
#include "music/module_player.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/bass.h"
#include "platform/bass_trace.h"
#include "platform/headless.h"
#include "shell/shell.h"
#include "support/sound.h"

using namespace sound_test;

namespace {

std::vector<std::string> calls;

// The log as one line, so a death test can match the whole of it on stderr.
void PrintCalls(int) {
    std::string line = "calls:";
    for (const auto& call : calls) line += " [" + call + "]";
    std::fprintf(stderr, "%s\n", line.c_str());
}

class ModulePlayer : public ::testing::Test {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        headless::Install();
        Music = MusicState{};
        WriteBytes(dir_.path() / "mods/river.mod", FixtureModule(0));
        WriteBytes(dir_.path() / "mods/clouds.mod", FixtureModule(1));
        calls.clear();
        SetBassCallLog(&calls);
    }

    // The argument of the second BASS_SetBufferLength call of a start-up.
    static float BufferLengthSet() {
        int seen = 0;
        for (const auto& call : calls) {
            float value = 0.0f;
            if (std::sscanf(call.c_str(), "BASS_SetBufferLength(%f)", &value) == 1 && ++seen == 2)
                return value;
        }
        ADD_FAILURE() << "no second BASS_SetBufferLength call";
        return 0.0f;
    }

    ScratchDir dir_{"player"};
    WorkingDir cwd_{dir_.path()};
};

TEST_F(ModulePlayer, StartUpOpensTheDeviceLoadsSetsTheBufferAndPlays) {
    InitMusic();
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[0], "BASS_Init(-1, 44100, 2, desktop) = 1");
    EXPECT_EQ(calls[1], "BASS_Start() = 1");
    EXPECT_EQ(calls[2], "BASS_MusicLoad(0, \"mods\\River.mod\", 0, 0, 277) = 1");
    EXPECT_EQ(calls[3].rfind("BASS_SetBufferLength(0) = ", 0), 0u) << calls[3];
    EXPECT_EQ(calls[4], "BASS_GetInfo(48) = 1");
    EXPECT_EQ(calls[5].rfind("BASS_SetBufferLength(", 0), 0u) << calls[5];
    EXPECT_EQ(calls[6], "BASS_MusicPlay(1) = 1");
    EXPECT_EQ(Music.ModuleHandle, 1u);
}

// The new length is the current one, less a millisecond, plus the device's latency; with 0.5 s and 40 ms
// that is 0.539 s as a 32-bit float (the float the arithmetic lands on is one step above 0.539f).
TEST_F(ModulePlayer, BufferLengthCoversTheDeviceLatencyLessOneMillisecond) {
    struct Case {
        float current;
        DWORD latency;
        float expected;
    };
    for (const Case& c : {Case{0.5f, 40, 0.539f}, Case{0.5f, 0, 0.499f}, Case{0.1f, 46, 0.145f}}) {
        SCOPED_TRACE(testing::Message() << c.current << " s and " << c.latency << " ms");
        headless::Install();
        SetBassCallLog(&calls);
        headless::SetAudioLatencyMs(c.latency);
        BASS_SetBufferLength(c.current);
        calls.clear();
        InitMusic();
        const float exact = static_cast<float>(c.latency * 0.001 + static_cast<float>(c.current - 0.001));
        EXPECT_EQ(BufferLengthSet(), exact);
        EXPECT_NEAR(BufferLengthSet(), c.expected, 1e-6f);
        EXPECT_EQ(BASS_SetBufferLength(0.0f), exact) << "the layer keeps the length it was given";
    }
}

TEST_F(ModulePlayer, FadeWaitsMoreThan200MsThenStepsOncePerCallDownToNothing) {
    InitMusic();
    calls.clear();
    const float t = 1234.5f;
    struct Step {
        float time;
        int volume;
    };
    for (const Step& s :
         {Step{t, 100}, Step{t + 100, 100}, Step{t + 200, 100}, Step{t + 201, 99}, Step{t + 217, 98}}) {
        FadeVolumeStep(s.time);
        EXPECT_EQ(Music.FadeVolume, s.volume) << "at t+" << s.time - t;
    }
    // The rest of the way at one call per call, whatever the time between calls; then no more calls.
    for (int i = 0; i < 150; ++i) FadeVolumeStep(t + 217 + static_cast<float>(i % 3));
    std::vector<std::string> expected;
    for (int v = 99; v >= 0; --v) expected.push_back("BASS_SetVolume(" + std::to_string(v) + ") = 1");
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(Music.FadeVolume, 0);
    EXPECT_TRUE(Music.FadeStarted);
    EXPECT_EQ(Music.FadeStartMs, t);
}

TEST_F(ModulePlayer, SwitchingToThePlayingModuleRestartsItFromTheBeginning) {
    Samples& heard = Listen();
    InitMusic();
    Play(1000);
    const std::size_t switchAt = Frames(heard);
    calls.clear();
    SwitchTrack("mods/river.mod");
    EXPECT_EQ(calls, (std::vector<std::string>{"BASS_MusicFree(1) = 1",
                                               "BASS_MusicLoad(0, \"mods/river.mod\", 0, 0, 277) = 2",
                                               "BASS_MusicPlay(2) = 1"}));
    Play(1000);
    // Past the few milliseconds in which the old ending and the new start overlap, the same music again.
    const Samples first(heard.begin() + 2 * kRampFrames, heard.begin() + 2 * 40000);
    const Samples again(heard.begin() + static_cast<std::ptrdiff_t>(2 * (switchAt + kRampFrames)),
                        heard.begin() + static_cast<std::ptrdiff_t>(2 * (switchAt + 40000)));
    EXPECT_TRUE(first == again);
}

TEST_F(ModulePlayer, SwitchingToAMissingFileGivesSilenceAndALaterSwitchPlays) {
    Samples& heard = Listen();
    InitMusic();
    Play(500);
    calls.clear();
    SwitchTrack("mods/nothere.mod");
    EXPECT_EQ(Music.ModuleHandle, 0u);
    Play(500);
    const std::size_t quietFrom = Frames(heard) - kRate / 2 + kRampFrames;
    EXPECT_EQ(Peak(heard, quietFrom, Frames(heard)), 0);

    SwitchTrack("mods\\Clouds.mod");
    Play(500);
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "BASS_MusicFree(1) = 1", "BASS_MusicLoad(0, \"mods/nothere.mod\", 0, 0, 277) = 0",
                         "BASS_MusicFree(0) = 0", "BASS_MusicLoad(0, \"mods\\Clouds.mod\", 0, 0, 277) = 2",
                         "BASS_MusicPlay(2) = 1"}));
    EXPECT_EQ(Music.ModuleHandle, 2u);
    EXPECT_GT(Rms(heard, Frames(heard) - kRate / 4, Frames(heard)), 1000.0);
}

// Each event that changes the sound at once is spread over a few milliseconds: around it, no step between
// neighbouring samples is larger than the music's own largest (a tenth more is allowed for the slope of the
// ramp itself). Cut without a ramp, each of these jumps by several times that.
TEST_F(ModulePlayer, SwitchesVolumeChangesAndTheStopNeverClick) {
    struct Case {
        const char* name;
        std::function<void()> event;
    };
    const Case cases[] = {
        {"switch", [] { SwitchTrack("mods/clouds.mod"); }},
        {"restart", [] { SwitchTrack("mods/river.mod"); }},
        {"switch to nothing", [] { SwitchTrack("mods/nothere.mod"); }},
        {"volume 100 to 0 at once", [] { BASS_SetVolume(0); }},
        {"volume 0 to 100 at once",
         [] {
             BASS_SetVolume(0);
             Play(20);
             BASS_SetVolume(100);
         }},
        {"the closing fade",
         [] {
             for (int frame = 0; frame < 120; ++frame) {
                 FadeVolumeStep(static_cast<float>(frame) * 1000.0f / 60.0f);
                 Play(frame % 3 == 2 ? 16 : 17);
             }
         }},
        {"stop", [] { ShutdownMusic(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        headless::Install();
        Music.FadeVolume = 100;
        Music.FadeStarted = false;
        Samples& heard = Listen();
        InitMusic();
        Play(1000);
        const int own = LargestJump(heard, kRampFrames, Frames(heard));
        ASSERT_GT(Peak(heard, 0, Frames(heard)), 8 * own)
            << "the fixture must be smooth for a cut to stand out";
        const std::size_t at = Frames(heard);
        c.event();
        Play(100);
        EXPECT_LE(LargestJump(heard, at - 10, Frames(heard)), own * 11 / 10);
    }
}

TEST_F(ModulePlayer, StopRampsTheMusicDownToSilenceBeforeTheDeviceCloses) {
    Samples& heard = Listen();
    InitMusic();
    Play(1000);
    const std::size_t stopAt = Frames(heard);
    ASSERT_GT(Peak(heard, stopAt - 100, stopAt), 1000);
    ShutdownMusic();
    ASSERT_GE(Frames(heard), stopAt + kRampFrames);
    EXPECT_EQ(Peak(heard, stopAt + kRampFrames, Frames(heard)), 0);
    EXPECT_EQ(calls.back(), "BASS_Free() = 1");
}

TEST_F(ModulePlayer, StartUpFailuresEndTheProgramWithTheirMessage) {
    EXPECT_EXIT(
        {
            AtExit(ShutdownMusic, RunsOn::EveryEnd);
            headless::SetAudioAvailable(false);
            headless::SetExitHook(PrintCalls);
            InitMusic();
        },
        testing::ExitedWithCode(1),
        "lumetra: Bassmod: Can't initialize device\n"
        "calls: \\[BASS_Init\\(-1, 44100, 2, desktop\\) = 0\\] \\[BASS_Free\\(\\) = 0\\]\n$");

    std::filesystem::remove(dir_.path() / "mods/river.mod");
    EXPECT_EXIT(
        {
            AtExit(ShutdownMusic, RunsOn::EveryEnd);
            headless::SetExitHook(PrintCalls);
            InitMusic();
        },
        testing::ExitedWithCode(1),
        "lumetra: Could not load music\n"
        "calls: \\[BASS_Init\\(-1, 44100, 2, desktop\\) = 1\\] \\[BASS_Start\\(\\) = 1\\] "
        "\\[BASS_MusicLoad\\(0, \"mods\\\\River.mod\", 0, 0, 277\\) = 0\\] \\[BASS_Free\\(\\) = 1\\]\n$");
}

}  // namespace
