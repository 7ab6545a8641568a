// Pins the scroller: its first calls, the 1 ms step rule, the hand-over between its two lines, and the
// blank end once the text's end marker is met.
#include <gtest/gtest.h>

#include <string>

#include "scene/assets/embedded.h"
#include "support/scene_startup.h"
#include "text/font.h"

using namespace scene_testing;

namespace {

// Every test starts from a fresh scene with the back buffer cleared to 0, so any lit pixel in the
// scroll row was drawn by the scroller itself.
class ScrollerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        StartScene();
        FillRect(0, 0, 320, 240, 0, Display.BackBuffer);
    }

    // The k-th 40-byte slice of the scroll text, which is what the k-th load copies into a line;
    // each load moves ScrollTextPos on by 40, so chunk 136 begins at byte 5440.
    static std::string Chunk(int k) {
        return std::string(reinterpret_cast<const char*>(ScrollText.data()) + 40 * k, 40);
    }
    // Rows 206 to 237 across the full width, the band the scroller draws into.
    static bool RowBlank() { return All(Screen(), 0, 206, 320, 238, IsBlack); }
    // Clearing just before a call makes RowBlank report only what that one call drew.
    static void ClearRow() { FillRect(0, 206, 320, 238, 0, Display.BackBuffer); }
};

TEST_F(ScrollerTest, FirstCallShowsNothingAndTheSecondLoadsChunkZero) {
    // The first call only sets up the state; neither line holds text yet.
    RunScroller(0.0f);
    EXPECT_EQ(Scroller.ScrollState, ScrollFillFirst);
    EXPECT_EQ(Scroller.LineAActive, 1);
    EXPECT_TRUE(RowBlank());

    RunScroller(0.0f);
    EXPECT_EQ(Scroller.ScrollState, ScrollRunFirst);
    EXPECT_EQ(std::string(Scroller.LineA), Chunk(0));
    EXPECT_EQ(Scroller.ScrollTextPos, 40);
    EXPECT_EQ(Scroller.LineAX, 320) << "no time has passed, so no step";
    EXPECT_TRUE(RowBlank()) << "a line at column 320 is wholly off the screen";
}

TEST_F(ScrollerTest, TheSecondCallMayAlreadyStepAtTheStartSpeed) {
    Scroller.ScrollSpeed = 9;
    // InitScroller puts the speed back to its start value of four columns a step.
    InitScroller();  // four columns a step, whatever the speed was
    RunScroller(0.0f);
    // 2 ms is more than 1 ms after the arming call, so this call already steps LineA from 320 to
    // 316.
    RunScroller(2.0f);
    EXPECT_EQ(std::string(Scroller.LineA), Chunk(0));
    EXPECT_EQ(Scroller.LineAX, 316);
    EXPECT_FALSE(RowBlank()) << "the first glyph's first four columns show";
    EXPECT_TRUE(All(Screen(), 0, 206, 316, 238, IsBlack));
}

struct StepCase {
    int spacingMs;
    int callsPerStep;
};
std::string CaseName(const StepCase& c) {
    return "calls_" + std::to_string(c.spacingMs) + "ms_apart";
}
void PrintTo(const StepCase& c, std::ostream* out) {
    *out << CaseName(c);
}

class ScrollStepRule : public ScrollerTest, public ::testing::WithParamInterface<StepCase> {};

// The call after a step only takes a new stamp. With calls 1 ms apart: armed at t, t+1 is exactly
// 1 ms and waits, t+2 steps, t+3 re-arms and t+5 steps, so steps come 3 calls apart. At 2 or 14
// ms, every other call steps.
TEST_P(ScrollStepRule, StepsNeedMoreThanOneMillisecondFromTheArmingCall) {
    const StepCase c = GetParam();
    RunScroller(0.0f);  // arms at 0
    int t = 0;
    int steps = 0;
    std::vector<int> stepCalls;
    for (int call = 1; call <= 12; ++call) {
        t += c.spacingMs;
        const int before = Scroller.LineAX;
        RunScroller(static_cast<float>(t));
        if (Scroller.LineAX != before) {
            EXPECT_EQ(before - Scroller.LineAX, 4);
            stepCalls.push_back(call);
            ++steps;
        }
    }
    // Without at least one step, the spacing checks below would pass on nothing.
    ASSERT_FALSE(stepCalls.empty());
    for (std::size_t i = 1; i < stepCalls.size(); ++i)
        EXPECT_EQ(stepCalls[i] - stepCalls[i - 1], c.callsPerStep) << "spacing " << c.spacingMs;
}

INSTANTIATE_TEST_SUITE_P(Spacings, ScrollStepRule,
                         ::testing::Values(StepCase{14, 2}, StepCase{2, 2}, StepCase{1, 3}),
                         [](const auto& param) { return CaseName(param.param); });

TEST_F(ScrollerTest, TheNextLineEntersRightBehindAndTheGapHolds) {
    int t = 0;
    while (Scroller.ScrollState != ScrollRunB && t < 1000000) RunScroller(static_cast<float>(t += 5));
    ASSERT_EQ(Scroller.ScrollState, ScrollRunB);
    EXPECT_EQ(std::string(Scroller.LineB), Chunk(1));
    EXPECT_EQ(Scroller.LineBX, 320);
    const int endOfA = Scroller.LineAX + Fonts.ScrollFont.MeasureText(Scroller.LineA);
    // The gap is at least one column and at most one step's width.
    const int gap = Scroller.LineBX - endOfA;
    EXPECT_GE(gap, 1);
    EXPECT_LE(gap, Scroller.ScrollSpeed);

    // A speed change between steps moves both lines alike: the gap does not change.
    for (int call = 0; call < 40; ++call) {
        if (call == 20) Scroller.ScrollSpeed = 9;
        RunScroller(static_cast<float>(t += 5));
        EXPECT_EQ(Scroller.LineBX - (Scroller.LineAX + Fonts.ScrollFont.MeasureText(Scroller.LineA)), gap);
    }
}

TEST_F(ScrollerTest, LinesAlternateUntilTheMarkerAndThenTheRowStaysBlank) {
    Scroller.ScrollSpeed = 10;
    int t = 0;
    int lastPos = 0;
    std::vector<int> loadedInto;  // per chunk in order: 0 into LineA, 1 into LineB
    // Until the call that meets the marker is due: chunk 136's last glyph has just come onto the screen.
    for (int call = 0; call < 200000; ++call) {
        // Stopping here leaves the call that meets the end marker to the checks below, after 137
        // loads.
        if (Scroller.ScrollState == ScrollRefillB && Scroller.ScrollTextPos == 137 * 40) break;
        const int stateBefore = Scroller.ScrollState;
        // The row is cleared before each call, so the check after the loop sees only the last
        // call's drawing.
        ClearRow();
        RunScroller(static_cast<float>(t += 2));
        if (Scroller.ScrollTextPos != lastPos) {
            // A change of position marks a load, and the state before the call tells which line
            // took it. Even chunks go into LineA and odd ones into LineB.
            loadedInto.push_back(stateBefore == ScrollRefillB ? 1 : 0);
            lastPos = Scroller.ScrollTextPos;
        }
    }
    ASSERT_EQ(Scroller.ScrollTextPos, 137 * 40);
    ASSERT_EQ(loadedInto.size(), 137u);
    for (std::size_t k = 0; k < loadedInto.size(); ++k)
        ASSERT_EQ(loadedInto[k], static_cast<int>(k % 2)) << k;
    EXPECT_EQ(std::string(Scroller.LineA), Chunk(136));
    EXPECT_FALSE(RowBlank()) << "chunk 136 stood on the row in the last call";

    ClearRow();
    RunScroller(static_cast<float>(t += 2));
    EXPECT_TRUE(RowBlank()) << "the text on the row vanishes at once instead of scrolling off";
    EXPECT_EQ(Scroller.ScrollState, ScrollRefillB);
    EXPECT_EQ(Scroller.ScrollTextPos, 137 * 40);
    // The row is not cleared in these calls, so a blank row means nothing is drawn at all, at both
    // the slowest and the fastest speed.
    for (int speed : {1, 10}) {
        Scroller.ScrollSpeed = static_cast<std::uint8_t>(speed);
        for (int call = 0; call < 50; ++call) RunScroller(static_cast<float>(t += 7));
        EXPECT_EQ(Scroller.ScrollTextPos, 137 * 40);
        EXPECT_EQ(Scroller.ScrollState, ScrollRefillB);
        EXPECT_TRUE(RowBlank()) << "speed " << speed;
    }
}

}  // namespace
