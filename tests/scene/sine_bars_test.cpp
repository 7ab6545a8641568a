// Pins the sine bars: the strips cut from the bars picture and where each bar lands, bar over bar.
#include "scene/sine_bars.h"

#include <gtest/gtest.h>

#include "support/scene_startup.h"

using namespace scene_testing;

namespace {

constexpr int kRamp[22] = {15, 14, 12, 11, 9, 7, 6, 4, 3, 1, 0, 0, 1, 3, 4, 6, 7, 9, 11, 12, 14, 15};
constexpr int kBase[4] = {64, 96, 144, 32};  // yellow, green, blue, red

class SineBarsTest : public ::testing::Test {
  protected:
    void SetUp() override { StartScene(); }
};

TEST_F(SineBarsTest, EachStripHoldsItsBarFromThePicture) {
    const std::vector<std::uint8_t> bars = Pixels(Resources.BarsSurface, 320, 200);
    for (int i = 0; i < 4; ++i) {
        const std::vector<std::uint8_t> strip = Pixels(Resources.BarStrips[i], 320, 22);
        const std::vector<std::uint8_t> rows(bars.begin() + 320 * 22 * i, bars.begin() + 320 * 22 * (i + 1));
        EXPECT_EQ(strip, rows) << "strip " << i;
        EXPECT_EQ(strip[0], kBase[i] + kRamp[0]) << "strip " << i;
        EXPECT_EQ(strip[320 * 10], kBase[i]) << "strip " << i;
    }
}

TEST_F(SineBarsTest, AtTimeZeroTheTopRowsAre120_187_192_131) {
    FillRect(0, 0, 320, 240, 0, Display.BackBuffer);
    DrawSineBars(0.0f);
    const Image screen = Screen();
    const int tops[4] = {120, 187, 192, 131};
    // What each row should hold, bars laid in order so that the later covers the earlier.
    int expected[240] = {};
    for (int i = 0; i < 4; ++i)
        for (int r = 0; r < 22; ++r) expected[tops[i] + r] = kBase[i] + kRamp[r];
    for (int y = 0; y < 240; ++y) {
        ASSERT_EQ(screen.at(0, y), expected[y]) << "row " << y;
        ASSERT_EQ(screen.at(319, y), expected[y]) << "row " << y;
    }
}

TEST_F(SineBarsTest, BarsCoverTheStarsBeneathThem) {
    FillRect(0, 0, 320, 240, 0, Display.BackBuffer);
    PutPixel(Display.BackBuffer, 100, 125, 18);
    DrawSineBars(0.0f);
    EXPECT_EQ(Screen().at(100, 125), kBase[0] + kRamp[5]);
}

}  // namespace
