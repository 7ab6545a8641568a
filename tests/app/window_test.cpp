// Pins the main window: the message pump, a closed window ending the loop, and a fatal error taking the
// display and the window away before its box.
#include "app/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "display/display.h"
#include "platform/headless.h"
#include "platform/instance.h"
#include "shell/shell.h"
#include "support/headless_display.h"
#include "support/window.h"

namespace {

std::vector<UINT> seen;

LRESULT Recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    seen.push_back(message);
    return MainWndProc(window, message, wParam, lParam);
}

HWND OpenWindow(WNDPROC procedure) {
    testing_support::FreshRun();
    seen.clear();
    HWND window = testing_support::OpenProgramWindow(procedure);
    EXPECT_NE(window, nullptr);
    return window;
}

TEST(PumpMessages, EmptyQueueReturnsAtOnce) {
    Window.MainWindow = OpenWindow(Recorder);
    const auto before = headless::NowThirds();
    EXPECT_TRUE(PumpMessages());
    EXPECT_EQ(headless::NowThirds(), before);
    EXPECT_TRUE(seen.empty());
}

TEST(PumpMessages, QuitIsTakenButNeverDispatched) {
    Window.MainWindow = OpenWindow(Recorder);
    PostQuitMessage(0);
    EXPECT_FALSE(PumpMessages());
    EXPECT_TRUE(seen.empty());
}

TEST(PumpMessages, HandlesOneMessagePerCall) {
    Window.MainWindow = OpenWindow(Recorder);
    PostWindowEvent(WM_KEYDOWN, 1, 0);
    PostWindowEvent(WM_KEYDOWN, 2, 0);
    EXPECT_TRUE(PumpMessages());
    EXPECT_EQ(seen, std::vector<UINT>{WM_KEYDOWN});
    EXPECT_TRUE(PumpMessages());
    EXPECT_EQ(seen.size(), 2u);
}

TEST(PumpMessages, ClosingTheWindowEndsTheLoopOnTheFollowingCall) {
    Window.MainWindow = OpenWindow(Recorder);
    headless::RequestClose();
    EXPECT_TRUE(PumpMessages());  // the close is handled: the window goes
    EXPECT_EQ(seen, (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
    EXPECT_FALSE(headless::WindowOpen());
    EXPECT_FALSE(PumpMessages());  // and its end asked the loop to stop
}

// Key presses are queued as messages and the loop takes one a frame; once 2,000 presses took 2,000 frames
// (33 s) to let a window close through.
TEST(PumpMessages, ARequestToEndIsHandledBeforeAFloodOfKeys) {
    struct Case {
        const char* what;
        int presses;
        int distinctKeys;
    };
    for (const Case& flood :
         {Case{"one key pressed 2,000 times", 2000, 1}, Case{"2,000 presses of 50 keys", 2000, 50},
          Case{"2,000 different keys", 2000, 2000}}) {
        SCOPED_TRACE(flood.what);
        Window.MainWindow = OpenWindow(Recorder);
        for (int i = 0; i < flood.presses; ++i) PostWindowEvent(WM_KEYDOWN, 1 + i % flood.distinctKeys, 0);
        headless::RequestClose();  // a window close, seen at the next poll behind all of them
        EXPECT_TRUE(PumpMessages());
        EXPECT_EQ(seen, (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
        EXPECT_FALSE(PumpMessages());  // the next frame ends the loop
    }
}

TEST(PumpMessages, KeysWaitingAreFewWhateverIsPressed) {
    struct Case {
        const char* what;
        int presses;
        int distinctKeys;
        std::size_t handled;  // frames until the queue is empty
    };
    for (const Case& flood :
         {Case{"auto-repeat of one key", 500, 1, 1}, Case{"three keys in turn", 600, 3, 3},
          Case{"every key there is", 2000, 2000, 32}}) {
        SCOPED_TRACE(flood.what);
        Window.MainWindow = OpenWindow(Recorder);
        for (int i = 0; i < flood.presses; ++i) PostWindowEvent(WM_KEYDOWN, 1 + i % flood.distinctKeys, 0);
        std::size_t before = 0;
        do {
            before = seen.size();
            EXPECT_TRUE(PumpMessages());
        } while (seen.size() > before);
        EXPECT_EQ(seen.size(), flood.handled);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), WM_KEYDOWN), static_cast<long>(flood.handled));
    }
}

TEST(PumpMessages, TwoRequestsToEndCloseTheWindowOnce) {
    Window.MainWindow = OpenWindow(Recorder);
    PostWindowEvent(WM_KEYDOWN, 1, 0);
    PostWindowEvent(WM_CLOSE, 0, 0);
    PostWindowEvent(WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpMessages());
    EXPECT_EQ(seen, (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
    EXPECT_FALSE(PumpMessages());
}

// Once the window and the display are up, a failure (the keyboard's is the next) takes both away before its
// box; a display that cannot be set up is such a failure itself, not a silent black window.
TEST(FatalErrorDeathTest, ShowsItsBoxAfterTheDesktopIsBack) {
    struct Case {
        const char* name;
        int bits;
        const char* raised;  // after the window is made, or null
        const char* text;
    };
    for (const Case& c : {Case{"the keyboard", 8, "can not init keyboard", "can not init keyboard"},
                          Case{"the display", 16, nullptr, "can not init display"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                testing_support::FreshRun();
                headless::SetExitHook([](int) {
                    const auto& boxes = headless::MessageBoxes();
                    const bool shown = boxes.size() == 1 && boxes[0].caption == "I say:";
                    std::fprintf(stderr, "box: %s; window %s; display %s\n",
                                 shown ? boxes[0].text.c_str() : "wrong",
                                 headless::WindowOpen() ? "open" : "gone",
                                 headless::Fullscreen() || Display.DirectDrawObject ? "held" : "given back");
                });
                CreateMainWindow(&ProgramInstance, 320, 240, c.bits, "lumetra");
                if (c.raised) FatalError(c.raised);
            },
            ::testing::ExitedWithCode(1),
            std::string("lumetra: ") + c.text + "\nbox: " + c.text + "; window gone; display given back\n$");
    }
}

}  // namespace
