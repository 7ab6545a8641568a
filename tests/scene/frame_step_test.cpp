// Pins the frame step: the curtain's tick timer, the opening stripe, the closing bands with their fade and
// farewell line, when the sequence ends, and the order of the layers in a composed frame.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "support/scene_startup.h"

using namespace scene_testing;

namespace {

class FrameStepTest : public ::testing::Test {
  protected:
    void SetUp() override { StartScene(); }

    // Composes frames `step` ms apart from `from` while the curtain is still below `width`; the time of the
    // frame that reached it.
    int RunUntilWidth(int from, int step, int width) {
        int t = from;
        for (; Frame.CurtainWidth < width; t += step) {
            EXPECT_FALSE(ComposeFrame(t));
            if (t > 10000) break;
        }
        return t - step;
    }
};

TEST_F(FrameStepTest, OpeningTicksEveryFourthFrameWhenFramesAreTenMillisecondsApart) {
    // Armed at 0, ticks at 30, 70, 110, ...: the frame after a tick only takes the new stamp.
    for (int t = 0; t <= 1630; t += 10) {
        ComposeFrame(t);
        if (t < 30) {
            EXPECT_EQ(Frame.CurtainWidth, 0) << t;
        } else if (t < 1630) {
            EXPECT_EQ(Frame.CurtainWidth, 4 * ((t - 30) / 40 + 1)) << t;
            EXPECT_EQ(Frame.TransitionPhase, PhaseOpening) << t;
        }
        if (t == 1590) {
            EXPECT_EQ(Frame.CurtainWidth, 160);
        }
    }
    EXPECT_EQ(Frame.TransitionPhase, PhaseRunning);
    EXPECT_EQ(Frame.CurtainWidth, 0);
}

TEST_F(FrameStepTest, SlowFramesTickOnEverySecondFrameWithoutCatchingUp) {
    const int widths[] = {0, 4, 4, 8, 8, 12, 12, 16};
    for (int frame = 0; frame < 8; ++frame) {
        ComposeFrame(45 * frame);
        EXPECT_EQ(Frame.CurtainWidth, widths[frame]) << "frame " << frame;
    }
}

TEST_F(FrameStepTest, TheOpeningStripeUncoversTheMiddleColumns) {
    ComposeFrame(0);
    EXPECT_TRUE(All(Screen(), 0, 0, 320, 240, IsBlack)) << "the first frame is wholly black";

    ComposeFrame(10);
    ComposeFrame(30);  // the first tick: W = 4
    ASSERT_EQ(Frame.CurtainWidth, 4);
    const Image screen = Screen();
    EXPECT_TRUE(All(screen, 0, 0, 156, 240, IsBlack));
    EXPECT_TRUE(All(screen, 164, 0, 320, 240, IsBlack));
    // The bars never hold index 0, so the bar at the top of the swing shows through the stripe.
    const int barTop = static_cast<int>(std::sin(30 * 0.003) * 80 + 120);
    EXPECT_TRUE(All(screen, 156, barTop, 164, barTop + 22, [](std::uint8_t p) { return p != 0; }));
}

TEST_F(FrameStepTest, RunningFramesHaveNoCurtainAndTicksChangeNothing) {
    for (int t = RunUntilWidth(0, 10, 160) + 10; t <= 1630; t += 10) ComposeFrame(t);
    ASSERT_EQ(Frame.TransitionPhase, PhaseRunning);
    for (int t = 1640; t < 2000; t += 10) {
        ComposeFrame(t);
        EXPECT_EQ(Frame.CurtainWidth, 0);
    }
    // A bar row shows across the whole width: no curtain, and every later layer is keyed.
    const int barTop = static_cast<int>(std::sin(1990 * 0.003) * 80 + 120);
    EXPECT_TRUE(All(Screen(), 0, barTop, 320, barTop + 22, [](std::uint8_t p) { return p != 0; }));
}

struct EscapeCase {
    int width;        // the opening's width when Escape is taken
    bool tickFrame;   // Escape lands on a frame that ticks
    int firstBand;    // the bands' height in the first closing frame
    bool endsAtOnce;  // the first closing frame already ends the sequence
};

std::string CaseName(const EscapeCase& c) {
    return "width" + std::to_string(c.width) + (c.tickFrame ? "_on_a_tick" : "_between_ticks");
}
void PrintTo(const EscapeCase& c, std::ostream* out) {
    *out << CaseName(c);
}

class EscapeDuringOpening : public FrameStepTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapeDuringOpening, ClosesFromTheWidthTheOpeningReached) {
    const EscapeCase c = GetParam();
    // Ticks with frames 10 ms apart come at 30 + 40k; W = 4(k + 1).
    const int tickAt = 30 + 40 * (c.width / 4 - 1);
    RunUntilWidth(0, 10, c.width);
    ASSERT_EQ(Frame.CurtainWidth, c.width);
    const int escapeAt = c.tickFrame ? tickAt + 40 : tickAt + 10;
    for (int t = tickAt + 10; t < escapeAt; t += 10) ComposeFrame(t);

    Press({DIK_ESCAPE});
    const bool ended = ComposeFrame(escapeAt);
    ReleaseAll();
    EXPECT_TRUE(Music.FadeStarted) << "the fade starts in the very frame Escape is taken";
    EXPECT_EQ(Music.FadeStartMs, static_cast<float>(escapeAt));
    if (c.endsAtOnce) {
        EXPECT_TRUE(ended);
        EXPECT_EQ(Frame.TransitionPhase, PhaseDone);
        EXPECT_EQ(Frame.CurtainWidth, 0);
        return;
    }
    ASSERT_FALSE(ended);
    EXPECT_EQ(Frame.TransitionPhase, PhaseClosing);
    EXPECT_EQ(Frame.CurtainWidth, c.firstBand);

    const Image screen = Screen();
    const int w = c.firstBand;
    EXPECT_TRUE(All(screen, 0, 240 - w, 320, 240, IsBlack));
    EXPECT_TRUE(All(screen, 0, 21, 320, w, IsBlack));
    EXPECT_TRUE(All(screen, 0, 0, 320, 8, IsBlack));
    EXPECT_FALSE(All(screen, 55, 8, 320, 21, IsBlack)) << "the farewell line is on the first closing frame";

    // Ticks every 40 ms, 2 rows each, until W passes 120.
    int t = escapeAt + 10;
    while (!ComposeFrame(t)) {
        ASSERT_LE(Frame.CurtainWidth, 120);
        t += 10;
    }
    EXPECT_EQ(Frame.TransitionPhase, PhaseDone);
    EXPECT_EQ(Frame.CurtainWidth, 0);
}

INSTANTIATE_TEST_SUITE_P(Widths, EscapeDuringOpening,
                         ::testing::Values(EscapeCase{100, false, 100, false},
                                           EscapeCase{100, true, 102, false},
                                           EscapeCase{120, false, 120, false},
                                           EscapeCase{124, false, 0, true}, EscapeCase{140, true, 0, true},
                                           EscapeCase{160, false, 0, true}),
                         [](const auto& param) { return CaseName(param.param); });

TEST_F(FrameStepTest, TheLastShownClosingFrameIsBlackButForTheFarewellLine) {
    Press({DIK_ESCAPE});
    ComposeFrame(0);
    ReleaseAll();
    ASSERT_EQ(Frame.TransitionPhase, PhaseClosing);
    int t = 10;
    Image last = Screen();
    int width = 0;
    while (!ComposeFrame(t)) {
        last = Screen();
        width = Frame.CurtainWidth;
        t += 10;
    }
    EXPECT_EQ(width, 120);
    // From 0 the bands reach 122 after 61 ticks 40 ms apart, the first at 30.
    EXPECT_EQ(t, 30 + 60 * 40);
    EXPECT_TRUE(All(last, 0, 0, 320, 8, IsBlack));
    EXPECT_TRUE(All(last, 0, 21, 320, 240, IsBlack));
    EXPECT_TRUE(All(last, 0, 0, 55, 240, IsBlack));
    // Written in the white font: only its shades, and some of them.
    EXPECT_TRUE(
        All(last, 55, 8, 320, 21, [](std::uint8_t p) { return p == 0 || p == 7 || p == 8 || p == 15; }));
    EXPECT_FALSE(All(last, 55, 8, 320, 21, IsBlack));
}

TEST_F(FrameStepTest, EscapeDuringTheClosingChangesNothingHere) {
    Press({DIK_ESCAPE});
    ComposeFrame(0);
    ReleaseAll();
    for (int t = 10; t <= 510; t += 10) ComposeFrame(t);
    const int width = Frame.CurtainWidth;
    Press({DIK_ESCAPE});
    ComposeFrame(520);  // not a tick frame: ticks are at 30 + 40k
    ReleaseAll();
    EXPECT_EQ(Frame.TransitionPhase, PhaseClosing);
    EXPECT_EQ(Frame.CurtainWidth, width);
}

TEST_F(FrameStepTest, TheFrameThatEndsTheClosingIsNotPresented) {
    // Straight to the end: Escape while the opening is wide open already.
    RunUntilWidth(0, 10, 140);
    const int before = headless::PresentCount();
    Press({DIK_ESCAPE});
    EXPECT_TRUE(FrameStep());
    EXPECT_EQ(headless::PresentCount(), before);
    ReleaseAll();

    StartScene();
    const int shown = headless::PresentCount();
    EXPECT_FALSE(FrameStep());
    EXPECT_EQ(headless::PresentCount(), shown + 1);
}

TEST_F(FrameStepTest, LayersStackStarsBarsLogoPanelScroller) {
    Frame.TransitionPhase = PhaseRunning;
    // Run the scroller in so that its row has text on it.
    for (int t = 0; t < 3000; t += 16) ComposeFrame(t);
    const Image screen = Screen();
    const Image panel = Panel();
    const Image logo{320, 200, Pixels(Resources.LogoSurface, 320, 200)};

    // The logo's top 60 rows, keyed: wherever the logo has a pixel the screen shows it.
    int logoPixels = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 320; ++x)
            if (logo.at(x, y) != 0) {
                ++logoPixels;
                ASSERT_EQ(screen.at(x, y), logo.at(x, y)) << x << "," << y;
            }
    EXPECT_GT(logoPixels, 0);
    // The panel's top 160 rows at (30, 57), keyed; its lower rows never show.
    int panelPixels = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 260; ++x)
            if (panel.at(x, y) != 0) {
                ++panelPixels;
                ASSERT_EQ(screen.at(30 + x, 57 + y), panel.at(x, y)) << x << "," << y;
            }
    EXPECT_GT(panelPixels, 0);
    // The scroller writes rows 206..237 only in the scroll font's colours over whatever lies below.
    EXPECT_FALSE(All(screen, 0, 206, 320, 238, IsBlack));
}

}  // namespace
