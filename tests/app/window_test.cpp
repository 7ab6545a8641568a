// Pins the main window: the message pump, a closed window ending the loop, and a fatal error taking the
// window away before its box.
#include "app/window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "platform/headless.h"
#include "shell/shell.h"
#include "support/window.h"

namespace {

std::vector<UINT> seen;

LRESULT Recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    seen.push_back(message);
    return MainWndProc(window, message, wParam, lParam);
}

HWND OpenWindow(WNDPROC procedure) {
    headless::Install();
    Window = WindowState{};
    Shutdown = ShutdownState{};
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
    PostWindowEvent(WM_KEYDOWN, 0, 0);
    PostWindowEvent(WM_KEYDOWN, 0, 0);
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

TEST(FatalErrorDeathTest, ShowsItsBoxAfterTheDesktopIsBack) {
    EXPECT_EXIT(
        {
            Window.MainWindow = OpenWindow(MainWndProc);
            RegisterShutdownSteps();
            headless::SetExitHook([](int) {
                const auto& boxes = headless::MessageBoxes();
                const bool shown = boxes.size() == 1 && boxes[0].caption == "I say:" &&
                                   boxes[0].text == "can not init keyboard";
                std::fputs(shown && !headless::WindowOpen() ? "box shown, window gone\n" : "wrong\n", stderr);
            });
            FatalError("can not init keyboard");
        },
        ::testing::ExitedWithCode(1), "box shown, window gone");
}

}  // namespace
