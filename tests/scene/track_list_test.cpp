// Pins the track list panel: titles centred in the right font, and the two pulsing markers' rectangles,
// which must frame the selected title without touching it or leaving the panel.
#include "scene/track_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "support/scene_startup.h"
#include "text/font.h"

using namespace scene_testing;

namespace {

constexpr std::uint8_t kMarker = 15;

class TrackListTest : public ::testing::Test {
  protected:
    void SetUp() override { StartScene(); }
    static void ClearPanel() { FillRect(0, 0, 260, 200, 0, Resources.ListPanel); }
};

// The smallest rectangle (right and bottom exclusive) around the pixels of `colour` in columns [from, to).
RECT Bounds(const Image& image, int from, int to, std::uint8_t colour) {
    RECT r{1000, 1000, -1, -1};
    for (int y = 0; y < image.height; ++y)
        for (int x = from; x < to; ++x)
            if (image.at(x, y) == colour) {
                r.left = std::min<LONG>(r.left, x);
                r.top = std::min<LONG>(r.top, y);
                r.right = std::max<LONG>(r.right, x + 1);
                r.bottom = std::max<LONG>(r.bottom, y + 1);
            }
    return r;
}

int Count(const Image& image, std::uint8_t colour) {
    int n = 0;
    for (std::uint8_t p : image.pixels) n += p == colour;
    return n;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(TrackListTest, MarkersAtRestFrameEntryZero) {
    ClearPanel();
    DrawSelectionMarkers(0.0f);
    const Image panel = Panel();
    EXPECT_TRUE(SameRect(Bounds(panel, 0, 130, kMarker), RECT{58, 4, 63, 9}));
    EXPECT_TRUE(SameRect(Bounds(panel, 130, 260, kMarker), RECT{200, 4, 205, 9}));
    EXPECT_EQ(Count(panel, kMarker), 2 * 25) << "two solid 5 by 5 squares and nothing else";
}

TEST_F(TrackListTest, EachEdgeIsTruncatedOnItsOwn) {
    // At 100 ms the wobble is 2 sin(1) = 1.68: left T(58 + 1.68) = 59, right T(63 - 1.68) = 61.
    ClearPanel();
    DrawSelectionMarkers(100.0f);
    EXPECT_TRUE(SameRect(Bounds(Panel(), 0, 130, kMarker), RECT{59, 5, 61, 7}));
    // At 400 ms it is 2 sin(4) = -1.51: left T(56.49) = 56, right T(64.51) = 64.
    ClearPanel();
    DrawSelectionMarkers(400.0f);
    EXPECT_TRUE(SameRect(Bounds(Panel(), 0, 130, kMarker), RECT{56, 2, 64, 10}));
}

TEST_F(TrackListTest, WidestTitleKeepsItsMarkersInsideThePanelAtTheirLargest) {
    Catalogue.JukeboxState.SelectedIndex = 7;
    // The wobble's low point, as close to -2 as a float time gets.
    float low = 471.2389f;
    ClearPanel();
    DrawSelectionMarkers(low);
    const Image panel = Panel();
    const RECT first = Bounds(panel, 0, 130, kMarker);
    const RECT second = Bounds(panel, 130, 260, kMarker);
    EXPECT_EQ(first.left, 6);
    EXPECT_EQ(second.left, 247);
    EXPECT_GE(second.right, 255);
    EXPECT_LE(second.right, 256);
    // A marker that reached past the panel would be refused whole by the fill and vanish.
    EXPECT_GT(second.right - second.left, 7);
}

TEST_F(TrackListTest, MarkersNeverTouchATitleNorLeaveTheShownRows) {
    for (int entry = 0; entry < TrackCount; ++entry) {
        Catalogue.JukeboxState.SelectedIndex = entry;
        ClearPanel();
        for (int i = 0; i < TrackCount; ++i)
            DrawTrackTitle(Resources.ListPanel, Catalogue.TrackList[i].Title, 15 * i, 0);
        const Image titles = Panel();
        // Over one period of the wobble (about 628 ms), both halves of the panel.
        for (int t = 0; t < 629; t += 4) {
            ClearPanel();
            DrawSelectionMarkers(static_cast<float>(t));
            const Image markers = Panel();
            int top = 200, bottom = -1, left = 0, right = 0, touching = 0;
            const std::uint8_t* m = markers.pixels.data();
            const std::uint8_t* ti = titles.pixels.data();
            for (int p = 0; p < 260 * 200; ++p) {
                if (m[p] == 0) continue;
                const int y = p / 260;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                (p % 260 < 130 ? left : right) += 1;
                touching += ti[p] != 0;
            }
            ASSERT_GE(top, 2) << entry << " at " << t;
            ASSERT_LE(bottom, 145) << entry << " at " << t;
            ASSERT_GT(left, 0) << "first marker drawn: entry " << entry << " at " << t;
            ASSERT_GT(right, 0) << "second marker drawn: entry " << entry << " at " << t;
            ASSERT_EQ(touching, 0) << "entry " << entry << " at " << t;
        }
    }
}

TEST_F(TrackListTest, TitlesAreCentredOnThePanelsMiddleColumn) {
    // Width 117: x = 130 - 58 = 72, so the title covers columns 72..188.
    ClearPanel();
    DrawTrackTitle(Resources.ListPanel, "goldenglow!74", 0, 0);
    const Image panel = Panel();
    int left = 260, right = -1;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 260; ++x)
            if (panel.at(x, y) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                EXPECT_LT(y, 13);
            }
    EXPECT_GE(left, 72);
    EXPECT_LT(left, 72 + 9) << "the first glyph starts the title";
    EXPECT_LE(right, 188);
    EXPECT_GT(right, 188 - 9) << "the last glyph ends it";
}

TEST_F(TrackListTest, ThePlayingTitleIsLitAndTheOthersDim) {
    const std::set<std::uint8_t> lit{34, 40, 46};
    const std::set<std::uint8_t> dim{7, 8, 15};
    auto rowColours = [](const Image& panel, int entry) {
        std::set<std::uint8_t> colours;
        for (int y = 15 * entry; y < 15 * entry + 13; ++y)
            for (int x = 0; x < 260; ++x)
                if (panel.at(x, y) != 0 && panel.at(x, y) != kMarker) colours.insert(panel.at(x, y));
        return colours;
    };
    auto within = [](const std::set<std::uint8_t>& colours, const std::set<std::uint8_t>& allowed) {
        for (std::uint8_t c : colours)
            if (!allowed.count(c)) return false;
        return !colours.empty();
    };

    Frame.TransitionPhase = PhaseRunning;
    ComposeFrame(0);
    Image panel = Panel();
    EXPECT_TRUE(within(rowColours(panel, 0), lit));
    for (int i = 1; i < TrackCount; ++i) EXPECT_TRUE(within(rowColours(panel, i), dim)) << i;

    // Play entry 3: exactly that title turns red, and the markers follow the selection in the same frame.
    Catalogue.JukeboxState.SelectedIndex = 3;
    Press({DIK_SPACE});
    ComposeFrame(16);
    ReleaseAll();
    panel = Panel();
    EXPECT_TRUE(within(rowColours(panel, 3), lit));
    EXPECT_TRUE(within(rowColours(panel, 0), dim));
    // The markers' centres (at rest they are 5 by 5 from MarkerLeft, MarkerTop) sit by entry 3 now.
    EXPECT_EQ(panel.at(Catalogue.JukeboxState.MarkerLeft[3] + 2, Catalogue.JukeboxState.MarkerTop[3] + 2),
              kMarker);
    EXPECT_EQ(panel.at(Catalogue.JukeboxState.MarkerLeft[0] + 2, Catalogue.JukeboxState.MarkerTop[0] + 2), 0);
}

}  // namespace
