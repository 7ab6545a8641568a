// Pins the starfield: the exact random sequence and start-up sky, the 20 ms step rule, re-entry at the
// right edge, and how stars are plotted.
#include <gtest/gtest.h>

#include "support/scene_startup.h"

using namespace scene_testing;

namespace {

class StarfieldTest : public ::testing::Test {
  protected:
    void SetUp() override { StartScene(); }
};

// The generator written out once more, independently, to predict the draws of a re-entry.
struct Reference {
    std::uint32_t state;
    int Next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFF);
    }
};

TEST_F(StarfieldTest, TheSequenceStartsAt41AndTheSkyIsTheSameEveryRun) {
    Starfield.RandomState = 1;
    EXPECT_EQ(NextRandom(), 41);
    EXPECT_EQ(NextRandom(), 18467);
    EXPECT_EQ(NextRandom(), 6334);

    Starfield.RandomState = 1;
    InitStars();
    struct Expected {
        int index, x, y, shade;
        float speed;
    };
    for (const Expected& e : {Expected{0, 42, 228, 2, 2.0f}, Expected{1, 290, 125, 1, 1.0f}}) {
        EXPECT_EQ(Starfield.Stars[e.index].X, e.x) << e.index;
        EXPECT_EQ(Starfield.Stars[e.index].Y, e.y) << e.index;
        EXPECT_EQ(Starfield.Stars[e.index].Shade, e.shade) << e.index;
        EXPECT_EQ(Starfield.Stars[e.index].Speed, e.speed) << e.index;
    }
    // The first placement runs one past the screen on both axes.
    EXPECT_EQ(Starfield.Stars[116].X, 320);
    EXPECT_EQ(Starfield.Stars[116].Y, 113);
    EXPECT_EQ(Starfield.Stars[98].Y, 240);
    EXPECT_EQ(Starfield.Stars[98].X, 53);
    Reference after800{1};
    for (int i = 0; i < 800; ++i) after800.Next();
    EXPECT_EQ(Starfield.RandomState, after800.state) << "exactly four draws per star";
}

TEST_F(StarfieldTest, AStepNeedsMoreThanTwentyMillisecondsFromTheArmingCall) {
    UpdateStars(100.0f);  // only arms
    EXPECT_EQ(Starfield.Stars[0].X, 42);
    UpdateStars(120.0f);
    EXPECT_EQ(Starfield.Stars[0].X, 42) << "exactly 20 ms is not enough";
    UpdateStars(121.0f);
    EXPECT_EQ(Starfield.Stars[0].X, 40);
    EXPECT_EQ(Starfield.Stars[1].X, 289);
    UpdateStars(150.0f);  // the call after a step only takes a new stamp
    EXPECT_EQ(Starfield.Stars[0].X, 40);
    UpdateStars(170.0f);
    EXPECT_EQ(Starfield.Stars[0].X, 40);
    UpdateStars(171.0f);
    EXPECT_EQ(Starfield.Stars[0].X, 38);
}

TEST_F(StarfieldTest, OnlyAStarBelowColumnZeroReEntersWithThreeFreshDraws) {
    Starfield.Stars[0] = Star{2, 50, 1, 2.0f};  // lands exactly on 0: stays
    Starfield.Stars[1] = Star{1, 60, 2, 2.0f};  // lands on -1: re-enters
    Starfield.Stars[2] = Star{0, 70, 3, 3.0f};  // lands on -3: re-enters after star 1
    Reference expected{Starfield.RandomState};
    UpdateStars(0.0f);
    UpdateStars(21.0f);

    EXPECT_EQ(Starfield.Stars[0].X, 0);
    EXPECT_EQ(Starfield.Stars[0].Y, 50);
    for (int i : {1, 2}) {
        EXPECT_EQ(Starfield.Stars[i].X, 319) << i;
        EXPECT_EQ(Starfield.Stars[i].Y, expected.Next() % 240) << i;
        EXPECT_EQ(Starfield.Stars[i].Shade, expected.Next() % 3 + 1) << i;
        EXPECT_EQ(Starfield.Stars[i].Speed, static_cast<float>(expected.Next() % 3 + 1)) << i;
    }
}

TEST_F(StarfieldTest, StarsArePlottedInTheirShadeAndOffscreenOnesNotAtAll) {
    FillRect(0, 0, 320, 240, 0, Display.BackBuffer);
    Starfield.Stars[3] = Starfield.Stars[4] = Star{10, 20, 1, 1.0f};
    Starfield.Stars[4].Shade = 3;  // the later star on a shared pixel shows
    DrawStars(Display.BackBuffer);
    const Image screen = Screen();
    EXPECT_EQ(screen.at(42, 228), 21);
    EXPECT_EQ(screen.at(10, 20), 24);

    int lit = 0;
    for (std::uint8_t p : screen.pixels) {
        EXPECT_TRUE(p == 0 || p == 18 || p == 21 || p == 24);
        lit += p != 0;
    }
    // Star 116 (column 320) and star 98 (row 240) are off the screen and leave no pixel anywhere.
    std::set<std::pair<int, int>> onScreen;
    for (const Star& s : Starfield.Stars)
        if (s.X >= 0 && s.X < 320 && s.Y >= 0 && s.Y < 240) onScreen.insert({s.X, s.Y});
    EXPECT_EQ(lit, static_cast<int>(onScreen.size()));
    EXPECT_LT(onScreen.size(), 200u);
}

}  // namespace
