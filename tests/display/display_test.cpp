// Pins the display device: the black start, the palette recolouring what is on screen, and the flip chain
// handing each frame over once.
#include <gtest/gtest.h>

#include <vector>

#include "support/headless_display.h"

namespace {

struct Shown {
    std::vector<std::uint8_t> pixels;
    std::vector<PALETTEENTRY> palette;
};

TEST(Display, EverythingIsBlackUntilAPaletteIsInstalled) {
    testing_support::StartHeadlessDisplay();
    std::vector<Shown> frames;
    headless::SetFrameSink([&](const PresentedFrame& f) {
        frames.push_back({{f.pixels, f.pixels + f.pitch * f.height}, {f.palette, f.palette + 256}});
    });
    ASSERT_TRUE(headless::Fullscreen());
    FillRect(0, 0, 320, 240, 7, Display.BackBuffer);
    FlipScreen();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].pixels[0], 7);
    for (const PALETTEENTRY& e : frames[0].palette) EXPECT_EQ(e.peRed | e.peGreen | e.peBlue, 0);

    PALETTEENTRY grey[256];
    for (int i = 0; i < 256; ++i) grey[i] = {BYTE(i), BYTE(i), BYTE(i), 4};
    InstallPalette(grey);
    FillRect(0, 0, 320, 240, 9, Display.BackBuffer);
    FlipScreen();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].pixels[0], 9);
    EXPECT_EQ(frames[1].palette[9].peGreen, 9);
    EXPECT_EQ(frames[1].palette[9].peFlags, 4);
}

TEST(Display, AFlipShowsTheBackBufferAndHandsBackTheOldFront) {
    testing_support::StartHeadlessDisplay();
    int presented = 0;
    std::uint8_t first = 0;
    headless::SetFrameSink([&](const PresentedFrame& f) {
        ++presented;
        first = f.pixels[0];
    });
    FillRect(0, 0, 320, 240, 1, Display.BackBuffer);
    FlipScreen();
    EXPECT_EQ(first, 1);
    FillRect(0, 0, 1, 1, 2, Display.BackBuffer);  // only the first pixel: the rest is the old front
    FlipScreen();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(presented, 2);
}

TEST(Display, DrawingAfterAFlipWaitsForTheNextRetrace) {
    testing_support::StartHeadlessDisplay();
    const auto start = headless::NowThirds();
    FillRect(0, 0, 320, 240, 0, Display.BackBuffer);
    EXPECT_EQ(headless::NowThirds(), start) << "nothing pending: no wait";
    FlipScreen();
    FillRect(0, 0, 320, 240, 0, Display.BackBuffer);
    EXPECT_EQ(headless::NowThirds(), start + 50) << "one 60 Hz retrace, 1000/60 ms";
    FlipScreen();
    PutPixel(Display.BackBuffer, 0, 0, 1);  // a lock waits too
    EXPECT_EQ(headless::NowThirds(), start + 100);
}

TEST(Display, ShutdownGivesTheDesktopBackAndIsSafeWithoutADisplay) {
    testing_support::StartHeadlessDisplay();
    ShutdownDisplay();
    EXPECT_FALSE(headless::Fullscreen());
    EXPECT_EQ(Display.DirectDrawObject, nullptr);
    ShutdownDisplay();  // a second time, as a fatal error after a normal end would
}

// A display set-up that fails says so, and what it made before the failing step is given back by the end,
// for which it registered as it began; drawing and flipping meanwhile show nothing and harm nothing.
TEST(Display, ASetUpThatFailsSaysSoAndTheEndGivesBackWhatItMade) {
    struct Case {
        const char* name;
        bool window;
        int bits;
    };
    for (const Case& c : {Case{"no window", false, 8}, Case{"a mode the screen cannot take", true, 16}}) {
        SCOPED_TRACE(c.name);
        testing_support::FreshRun();
        if (c.window) Window.MainWindow = testing_support::OpenProgramWindow(MainWndProc);
        int presented = 0;
        headless::SetFrameSink([&presented](const PresentedFrame&) { ++presented; });
        EXPECT_FALSE(InitDisplay(320, 240, c.bits));
        EXPECT_NE(Display.DirectDrawObject, nullptr);
        EXPECT_EQ(Display.BackBuffer, nullptr);
        FillRect(0, 0, 320, 240, 0, Display.BackBuffer);
        FlipScreen();
        EXPECT_EQ(presented, 0);
        EXPECT_FALSE(headless::Fullscreen());
        RunShutdownSteps();
        EXPECT_EQ(Display.DirectDrawObject, nullptr);
        headless::SetFrameSink(nullptr);
    }
    testing_support::StartHeadlessDisplay();
    EXPECT_TRUE(headless::Fullscreen());
    EXPECT_NE(Display.ScreenClipper, nullptr) << "every step done";
}

}  // namespace
