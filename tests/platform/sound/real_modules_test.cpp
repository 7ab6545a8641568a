// Owns the check that modules nobody here wrote load and play through the layer. They come from a Debian
// package of game music installed on the test machine (heroes-sound-tracks); they are never committed, and
// without the package the test is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/bass.h"
#include "platform/headless.h"
#include "support/sound.h"

using namespace sound_test;
namespace fs = std::filesystem;

namespace {

const fs::path kPackageMusic = "/usr/share/games/heroes/mod";

TEST(RealModules, LoadAndPlayThroughTheLayer) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(kPackageMusic, ec))
        if (entry.path().extension() == ".xm") files.push_back(entry.path());
    if (files.empty())
        GTEST_SKIP() << "no modules at " << kPackageMusic << " (Debian package heroes-sound-tracks)";
    std::sort(files.begin(), files.end());
    files.resize(std::min<std::size_t>(files.size(), 4));

    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        headless::Install();
        Samples& heard = Listen();
        ASSERT_TRUE(BASS_Init(-1, kRate, 2, GetDesktopWindow()));
        BASS_Start();
        const HMUSIC handle = BASS_MusicLoad(FALSE, file.c_str(), 0, 0, kLoadFlags);
        ASSERT_NE(handle, 0u);
        ASSERT_TRUE(BASS_MusicPlay(handle));
        Play(4000);
        EXPECT_GT(Rms(heard, 0, Frames(heard)), 100.0);
        BASS_MusicFree(handle);
    }
}

}  // namespace
