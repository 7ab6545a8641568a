// Owns the sound library layer's tests: what it makes of the values the program passes, how it finds and
// refuses files, the volume scale, and that its output is the decoder's, sample for sample.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/bass.h"
#include "platform/bass_trace.h"
#include "platform/headless.h"
#include "platform/module_folder.h"
#include "support/sound.h"

using namespace sound_test;
namespace fs = std::filesystem;

namespace {

class SoundLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        headless::Install();
        WriteBytes(dir_.path() / "mods/river.mod", module_);
    }

    void Open() {
        ASSERT_TRUE(BASS_Init(-1, kRate, 2, GetDesktopWindow()));
        ASSERT_TRUE(BASS_Start());
    }
    HMUSIC LoadAndPlay(const char* path, DWORD flags = kLoadFlags) {
        const HMUSIC handle = BASS_MusicLoad(FALSE, path, 0, 0, flags);
        if (handle) {
            EXPECT_TRUE(BASS_MusicPlay(handle));
        }
        return handle;
    }

    const std::vector<std::uint8_t> module_ = FixtureModule(0);
    ScratchDir dir_{"layer"};
    WorkingDir cwd_{dir_.path()};
};

// Each of these must load as nothing: no exception, no crash, no partial module playing half a song.
TEST_F(SoundLayer, BadFilesLoadAsNothing) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;  // writes the file at the path given
    };
    auto cut = [this](std::size_t size) {
        return [this, size](const fs::path& p) {
            WriteBytes(p, std::vector<std::uint8_t>(module_.begin(),
                                                    module_.begin() + static_cast<std::ptrdiff_t>(size)));
        };
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}},
        {"empty", cut(0)},
        {"cut at 1083 bytes", cut(1083)},
        {"cut at 1084 bytes, the header and nothing more", cut(1084)},
        {"cut in the pattern", cut(2000)},
        {"cut mid-sample", cut(FixtureSampleOffset() + 16)},
        {"one byte short", cut(module_.size() - 1)},
        {"a directory", [](const fs::path& p) { fs::create_directories(p); }},
        {"a named pipe, which a read would wait on for ever",
         [](const fs::path& p) { ::mkfifo(p.c_str(), 0644); }},
        {"a device without end", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"a path through a file", [](const fs::path&) {}},
        {"random bytes",
         [](const fs::path& p) {
             std::mt19937 random(1234);
             std::vector<std::uint8_t> junk(65536);
             for (auto& b : junk) b = static_cast<std::uint8_t>(random());
             WriteBytes(p, junk);
         }},
        {"100 MB of junk",
         [](const fs::path& p) {
             WriteBytes(p, {0x4d, 0x2e, 0x4b, 0x2e});
             fs::resize_file(p, 100u << 20);  // sparse: the disk is spared, the size is what is judged
         }},
        {"unreadable",
         [this](const fs::path& p) {
             WriteBytes(p, module_);
             fs::permissions(p, fs::perms::none);
         }},
    };
    Open();
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "unreadable" && ::geteuid() == 0) continue;  // root reads everything
        const fs::path file = dir_.path() / "bad" / std::to_string(row++) / "track.mod";
        fs::create_directories(file.parent_path());
        c.make(file);
        std::string path = file.string();
        if (std::string(c.name) == "a path through a file") {
            WriteBytes(file, module_);
            path += "/track.mod";
        }
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(BASS_MusicLoad(FALSE, path.c_str(), 0, 0, kLoadFlags), 0u);
        // The program hears only "no module"; the person who can mend the file is told which, and why.
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.rfind("lumetra: cannot play " + path + ": ", 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    ::testing::internal::CaptureStderr();
    EXPECT_NE(BASS_MusicLoad(FALSE, "mods/river.mod", 0, 0, kLoadFlags), 0u) << "the whole file loads";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "and says nothing";
}

// An installed program names its data folder once; it never moves into it (once it did, and SDL's disk
// driver then wrote its file into the installed data).
TEST_F(SoundLayer, RelativePathsAreFoundUnderTheModuleFolderWithoutLeavingTheWorkingFolder) {
    const fs::path data = dir_.path() / "prefix/share/lumetra";
    WriteBytes(data / "mods/River.mod", module_);
    const fs::path elsewhere = dir_.path() / "elsewhere";
    fs::create_directories(elsewhere);
    const WorkingDir started(elsewhere);
    Open();
    SetModuleFolder(data);
    struct Case {
        const char* path;
        bool loads;
    };
    for (const Case& c : {Case{"mods\\River.mod", true}, Case{"MODS/RIVER.MOD", true},
                          Case{"mods/none.mod", false}, Case{"../mods/river.mod", false}}) {
        SCOPED_TRACE(c.path);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(BASS_MusicLoad(FALSE, c.path, 0, 0, kLoadFlags) != 0, c.loads);
        (void)::testing::internal::GetCapturedStderr();
        EXPECT_EQ(fs::current_path(), elsewhere);
    }
    EXPECT_NE(BASS_MusicLoad(FALSE, (dir_.path() / "mods/river.mod").c_str(), 0, 0, kLoadFlags), 0u)
        << "an absolute path is the path";
    SetModuleFolder({});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(BASS_MusicLoad(FALSE, "mods\\River.mod", 0, 0, kLoadFlags), 0u) << "the working folder again";
    (void)::testing::internal::GetCapturedStderr();
}

TEST_F(SoundLayer, PathsTakeBackslashesAndIgnoreCaseWhereTheExactNameIsMissing) {
    WriteBytes(dir_.path() / "Mods/Deep/Song.mod", module_);
    WriteBytes(dir_.path() / "Mods/Deep/song.mod", {1, 2, 3});  // the exact name wins, even when it is junk
    Open();
    struct Case {
        const char* path;
        bool loads;
    };
    for (const Case& c :
         {Case{"mods\\River.mod", true}, Case{"MODS/RIVER.MOD", true}, Case{"./mods//river.mod", true},
          Case{"mods\\deep\\SONG.MOD", true}, Case{"Mods/Deep/Song.mod", true},
          Case{"Mods/Deep/song.mod", false}, Case{"mods/river.mo", false}, Case{"mods", false},
          Case{"mods\\", false}, Case{"", false}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(BASS_MusicLoad(FALSE, c.path, 0, 0, kLoadFlags) != 0, c.loads);
    }
    EXPECT_NE(BASS_MusicLoad(FALSE, (dir_.path() / "MODS/River.MOD").c_str(), 0, 0, kLoadFlags), 0u)
        << "an absolute path is looked up the same way";
}

TEST_F(SoundLayer, FreeingWhatIsNotThereIsHarmless) {
    EXPECT_FALSE(BASS_Free());
    EXPECT_FALSE(BASS_Free());
    EXPECT_FALSE(BASS_MusicFree(0));
    EXPECT_EQ(BASS_MusicLoad(FALSE, "mods/river.mod", 0, 0, kLoadFlags), 0u) << "no device, no module";

    Samples& heard = Listen();
    Open();
    const HMUSIC handle = LoadAndPlay("mods/river.mod");
    EXPECT_FALSE(BASS_MusicFree(0));
    EXPECT_FALSE(BASS_MusicFree(handle + 7));
    Play(500);
    EXPECT_GT(Rms(heard, Frames(heard) - 4410, Frames(heard)), 1000.0) << "the module plays on";
    EXPECT_TRUE(BASS_MusicFree(handle));
    EXPECT_FALSE(BASS_MusicFree(handle)) << "a second free of the same handle";
    EXPECT_TRUE(BASS_Free());
    EXPECT_FALSE(BASS_Free());
}

// A new run begins as a new process would: the last run's device, modules, settings, call log and module
// folder end with it, and nothing of its music is heard in the new one.
TEST_F(SoundLayer, ANewRunEndsEverythingTheLastOneOpenedOrSet) {
    const fs::path data = dir_.path() / "data";
    WriteBytes(data / "mods/only-here.mod", module_);
    std::vector<std::string> log;
    Open();
    LoadAndPlay("mods/river.mod");
    BASS_SetBufferLength(0.5f);
    SetBassCallLog(&log);
    SetModuleFolder(data);
    Play(200);

    headless::Install();
    Samples& heard = Listen();
    EXPECT_FLOAT_EQ(BASS_SetBufferLength(0.0f), 0.1f) << "the length a freshly started library has";
    EXPECT_EQ(BASS_MusicLoad(FALSE, "mods/river.mod", 0, 0, kLoadFlags), 0u) << "no device, no module";
    Open();  // refused while the last run's device were still open
    Play(500);
    EXPECT_EQ(Peak(heard, 0, Frames(heard)), 0) << "the last run's module plays on";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(BASS_MusicLoad(FALSE, "mods/only-here.mod", 0, 0, kLoadFlags), 0u) << "the last run's folder";
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_NE(LoadAndPlay("mods/river.mod"), 0u);
    EXPECT_TRUE(log.empty()) << "the last run's call log is written on";
}

// The program never asks whether a module has ended, so its modules must loop; without the loop flag a
// module plays once and falls silent.
TEST_F(SoundLayer, ModulesLoopForeverOnlyWithTheLoopFlag) {
    for (const DWORD flags : {kLoadFlags, kLoadFlags & ~DWORD{4}}) {
        SCOPED_TRACE(flags);
        headless::Install();
        Samples& heard = Listen();
        Open();
        LoadAndPlay("mods/river.mod", flags);
        Play(static_cast<std::uint32_t>(kFixtureSeconds * 2500));
        const double late = Rms(heard, Frames(heard) - kRate / 2, Frames(heard));
        if (flags & 4)
            EXPECT_GT(late, 1000.0);
        else
            EXPECT_EQ(late, 0.0);
    }
}

// 100 is the start level; each step down is 0.6 dB, and 0 is silence. Once the volume's ramp is over, every
// sample is the decoder's times the gain, converted as at full volume: the conversion of a run of samples at
// one gain is done four at a time, and must round as one at a time.
struct Level {
    const char* name;
    DWORD volume;
};

void PrintTo(const Level& level, std::ostream* out) {
    *out << level.name << " (" << level.volume << ")";
}

class SoundLayerVolume : public SoundLayer, public ::testing::WithParamInterface<Level> {};

TEST_P(SoundLayerVolume, EverySampleIsTheDecodersTimesTheGainInDecibels) {
    const DWORD volume = GetParam().volume;
    const auto gain =
        volume ? static_cast<float>(std::pow(10.0, -static_cast<double>(100 - volume) * 0.6 / 20.0)) : 0.0f;
    const Samples direct = DirectRender(module_, kRate, gain);
    Samples& heard = Listen();
    Open();
    ASSERT_TRUE(BASS_SetVolume(volume));
    LoadAndPlay("mods/river.mod");
    Play(1000);
    ASSERT_EQ(Frames(heard), static_cast<std::size_t>(kRate));
    EXPECT_TRUE(Samples(heard.begin() + 2 * kRampFrames, heard.end()) ==
                Samples(direct.begin() + 2 * kRampFrames, direct.end()));
}

INSTANTIATE_TEST_SUITE_P(Levels, SoundLayerVolume,
                         ::testing::Values(Level{"StartLevel", 100}, Level{"OneStepDown", 99},
                                           Level{"ThreeQuarters", 75}, Level{"Half", 50},
                                           Level{"LowestAudible", 1}, Level{"Silent", 0}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SoundLayer, AVolumeAboveTheStartLevelIsRefused) {
    Open();
    EXPECT_FALSE(BASS_SetVolume(101));
}

// The buffer length only says how far ahead an output with a thread to spare decodes; what is heard never
// depends on it.
TEST_F(SoundLayer, OutputIsTheDecodersWhateverTheBufferLength) {
    const Samples direct = DirectRender(module_, 3 * kRate);
    for (const float seconds : {0.01f, 0.1f, 2.0f}) {
        SCOPED_TRACE(seconds);
        headless::Install();
        Samples& heard = Listen();
        Open();
        BASS_SetBufferLength(seconds);
        LoadAndPlay("mods/river.mod");
        for (int i = 0; i < 30; ++i) Play(100);  // in steps, as a device pulls
        ASSERT_EQ(Frames(heard), static_cast<std::size_t>(3 * kRate));
        EXPECT_TRUE(Samples(heard.begin() + 2 * kRampFrames, heard.end()) ==
                    Samples(direct.begin() + 2 * kRampFrames, direct.end()));
    }
}

TEST_F(SoundLayer, BufferLengthIsKeptWithinItsRangeAndZeroOnlyAsks) {
    EXPECT_FLOAT_EQ(BASS_SetBufferLength(0.0f), 0.1f) << "the length a freshly started library has";
    EXPECT_FLOAT_EQ(BASS_SetBufferLength(0.25f), 0.25f);
    EXPECT_FLOAT_EQ(BASS_SetBufferLength(-1.0f), 0.25f);
    EXPECT_FLOAT_EQ(BASS_SetBufferLength(60.0f), 2.0f);
    EXPECT_FLOAT_EQ(BASS_SetBufferLength(0.0001f), 0.01f);
}

TEST_F(SoundLayer, NothingIsHeardBeforeStartAndAWrongDeviceOrRateIsRefused) {
    EXPECT_FALSE(BASS_Init(0, kRate, 2, nullptr));
    EXPECT_FALSE(BASS_Init(-1, 1000, 2, nullptr));
    headless::SetAudioAvailable(false);
    EXPECT_FALSE(BASS_Init(-1, kRate, 2, nullptr));
    headless::SetAudioAvailable(true);

    Samples& heard = Listen();
    ASSERT_TRUE(BASS_Init(-1, kRate, 2, nullptr));
    EXPECT_FALSE(BASS_Init(-1, kRate, 2, nullptr)) << "already open";
    const HMUSIC handle = BASS_MusicLoad(FALSE, "mods/river.mod", 0, 0, kLoadFlags);
    ASSERT_TRUE(BASS_MusicPlay(handle));
    Play(200);
    EXPECT_EQ(Peak(heard, 0, Frames(heard)), 0);
    ASSERT_TRUE(BASS_Start());
    Play(200);
    EXPECT_GT(Peak(heard, 0, Frames(heard)), 1000);

    BASS_INFO info{};
    info.size = sizeof info;
    ASSERT_TRUE(BASS_GetInfo(&info));
    EXPECT_EQ(info.latency, CurrentBackend().Audio().LatencyMs());
    info.size = 12;
    EXPECT_FALSE(BASS_GetInfo(&info)) << "a record too small for the field";
}

}  // namespace

namespace {

// The damaged-file check must never refuse one of our own modules.
TEST(CommittedModules, EveryModuleInTheTreeLoadsThroughTheLayer) {
    headless::Install();
    ASSERT_TRUE(BASS_Init(-1, kRate, 2, GetDesktopWindow()));
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(LUMETRA_SOURCE_DIR) / "mods")) {
        if (entry.path().extension() != ".mod") continue;
        ++seen;
        EXPECT_NE(BASS_MusicLoad(FALSE, entry.path().c_str(), 0, 0, kLoadFlags), 0u) << entry.path();
    }
    EXPECT_GT(seen, 0);
}

}  // namespace
