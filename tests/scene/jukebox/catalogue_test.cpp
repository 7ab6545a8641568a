// Pins the catalogue: what InitJukebox leaves behind, marker tables that frame every title as measured in the
// real title font, and module paths that name the committed files in their exact case.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "support/scene_startup.h"
#include "text/font.h"

using namespace scene_testing;

namespace {

class CatalogueTest : public ::testing::Test {
  protected:
    void SetUp() override { StartScene(); }
};

// Each start-up step does its own job: the jukebox's leaves the scroller's speed and the stars to theirs.
TEST_F(CatalogueTest, StartsWithEntryZeroSelectedAndPlaying) {
    Catalogue.JukeboxState.SelectedIndex = 5;
    Catalogue.JukeboxState.PlayingIndex = 6;
    for (TrackEntry& e : Catalogue.TrackList) e.Playing = 1;
    Scroller.ScrollSpeed = 9;
    const Star placed = Starfield.Stars[0];
    InitJukebox();

    EXPECT_EQ(Catalogue.JukeboxState.SelectedIndex, 0);
    EXPECT_EQ(Catalogue.JukeboxState.PlayingIndex, 0);
    for (int i = 0; i < TrackCount; ++i) EXPECT_EQ(Catalogue.TrackList[i].Playing, i == 0 ? 1 : 0) << i;
    EXPECT_STREQ(Catalogue.TrackList[0].Title, "goldenglow!74");
    EXPECT_STREQ(Catalogue.TrackList[7].Title, "a!paper!kite!in!windy!sky");
    EXPECT_STREQ(Catalogue.TrackList[9].Title, "echoes!of!my!past");
    EXPECT_EQ(Scroller.ScrollSpeed, 9);
    EXPECT_EQ(std::memcmp(&Starfield.Stars[0], &placed, sizeof placed), 0);
}

TEST_F(CatalogueTest, MarkerTablesFrameEveryTitleAsTheFontMeasuresIt) {
    const int widths[TrackCount] = {117, 114, 81, 123, 117, 123, 96, 216, 126, 153};
    const int d[TrackCount] = {1, -1, -1, 1, 1, 1, 0, 1, -1, 0};
    for (int i = 0; i < TrackCount; ++i) {
        const int width = Fonts.TitleFont.MeasureText(Catalogue.TrackList[i].Title);
        ASSERT_EQ(width, widths[i]) << i;
        const int titleLeft = 130 - width / 2;
        const int markerLeft = Catalogue.JukeboxState.MarkerLeft[i];
        EXPECT_EQ(markerLeft, titleLeft - 15 + d[i]) << i;
        // At rest the gap before the title and the gap after it add up to 20.
        const int gapBefore = titleLeft - (markerLeft + 5);
        const int gapAfter = (markerLeft + width + 25) - (titleLeft + width);
        EXPECT_EQ(gapBefore + gapAfter, 20) << i;
        // The 5-row marker sits on the 13-row title, centred to within a row.
        const int top = Catalogue.JukeboxState.MarkerTop[i];
        EXPECT_GE(top, 15 * i + 4) << i;
        EXPECT_LE(top, 15 * i + 5) << i;
    }
}

TEST_F(CatalogueTest, ModulePathsNameTheCommittedFilesInTheirExactCase) {
    const char* const expected[TrackCount] = {
        "mods/river.mod",   "mods/starhome.mod", "mods/clouds.mod", "mods/harbour.mod", "mods/orchardo.mod",
        "mods/cmtpsg2.mod", "mods/Lskylane.mod", "mods/paper.mod",  "mods/Bbrass.mod",  "mods/Echoes.mod"};
    for (int i = 0; i < TrackCount; ++i) {
        EXPECT_STREQ(ModulePathTable[i], expected[i]) << i;
        // A directory listing, not exists(): it keeps the case even where the file system ignores it.
        const std::filesystem::path path = std::filesystem::path(LUMETRA_SOURCE_DIR) / ModulePathTable[i];
        bool found = false;
        if (std::filesystem::is_directory(path.parent_path()))
            for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
                found |= entry.path().filename() == path.filename();
        EXPECT_TRUE(found) << ModulePathTable[i];
    }
}

}  // namespace
