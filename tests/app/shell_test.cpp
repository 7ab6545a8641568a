// Pins the application shell: the message pump, the frame clock across the tick counter's wrap, and the
// fatal-error exit before anything else exists.
#include "app/shell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/window.h"
#include "platform/headless.h"

namespace {

// Messages the recorder was given, in order, shared by every test here; OpenWindow clears it so
// one test's messages never count in the next.
std::vector<UINT> seen;

// Logs each message it receives before passing it on to MainWndProc, so a test sees which messages
// PumpMessages dispatched while the window still gets its real handling.
LRESULT Recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    seen.push_back(message);
    return MainWndProc(window, message, wParam, lParam);
}

HWND OpenWindow(WNDPROC procedure) {
    headless::Install();
    seen.clear();
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.lpszClassName = "FullScreen";
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_TRUE(RegisterClassA(&windowClass));
    return CreateWindowExA(0, "FullScreen", "lumetra", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
}

TEST(PumpMessages, EmptyQueueReturnsAtOnce) {
    Window.MainWindow = OpenWindow(Recorder);
    // The virtual clock is read before and after: an empty queue must not make PumpMessages wait,
    // so the time stays the same.
    const auto before = headless::NowThirds();
    EXPECT_TRUE(PumpMessages());
    EXPECT_EQ(headless::NowThirds(), before);
    EXPECT_TRUE(seen.empty());
}

TEST(PumpMessages, QuitIsTakenButNeverDispatched) {
    Window.MainWindow = OpenWindow(Recorder);
    // The queued WM_QUIT makes PumpMessages return false, and the recorder sees nothing, so it
    // never reaches the window procedure.
    PostQuitMessage(0);
    EXPECT_FALSE(PumpMessages());
    EXPECT_TRUE(seen.empty());
}

TEST(PumpMessages, HandlesOneMessagePerCall) {
    Window.MainWindow = OpenWindow(Recorder);
    // Two presses queued, one handled per call: one WM_KEYDOWN after the first call, two after the
    // second.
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

TEST(ElapsedMs, StaysRightAcrossTheTickCounterWrap) {
    headless::Install();
    // The counter starts 500 ms below 0xFFFFFFFF. After 400 ms it reads 0xFFFFFFFF - 100; after
    // 200 more it has wrapped to about 99, and ElapsedMs must still give 600.
    headless::SetTickOrigin(0xFFFFFFFFu - 500);
    StartClock();
    Sleep(400);
    EXPECT_EQ(ElapsedMs(), 400);
    Sleep(200);  // the counter wraps here
    EXPECT_LT(GetTickCount(), 1000u);
    EXPECT_EQ(ElapsedMs(), 600);
}

TEST(FatalErrorDeathTest, BeforeAnythingExistsItSaysWhyAndExitsWithOne) {
    // With no main window there is nothing to take down first; the text must still reach stderr,
    // and the exit code must be 1.
    EXPECT_EXIT(
        {
            headless::Install();
            Window.MainWindow = nullptr;
            FatalError("RegisterClass failed");
        },
        ::testing::ExitedWithCode(1), "RegisterClass failed");
}

// The shell sits under the subsystems and knows none of them: it runs what they registered, newest first,
// and only then shows its box.
TEST(FatalErrorDeathTest, RunsTheRegisteredShutdownsNewestFirstBeforeItsBox) {
    // The fifth registration is refused, so full is 1. The newest entry runs first and only writes
    // if a box already exists; the expected line lacks that text, so the box comes after every
    // shutdown.
    EXPECT_EXIT(
        {
            headless::Install();
            Window = WindowState{};
            static std::string order;
            AtFatalError([] { order += "window "; });
            AtFatalError([] { order += "display "; });
            AtFatalError([] { order += "music "; });
            AtFatalError([] { order += headless::MessageBoxes().empty() ? "" : "after the box! "; });
            const bool full = !AtFatalError([] { order += "one too many "; });
            headless::SetExitHook(
                [full](int) { std::fprintf(stderr, "order: %s| list full: %d\n", order.c_str(), full); });
            FatalError("can not init keyboard");
        },
        ::testing::ExitedWithCode(1), "order: music display window \\| list full: 1");
}

TEST(FatalErrorDeathTest, ShowsItsBoxAfterTheDesktopIsBack) {
    EXPECT_EXIT(
        {
            Window.MainWindow = OpenWindow(MainWndProc);
            RegisterFatalShutdowns();
            headless::SetExitHook([](int) {
                const auto& boxes = headless::MessageBoxes();
                const bool shown = boxes.size() == 1 && boxes[0].caption == "I say:" &&
                                   boxes[0].text == "can not init keyboard";
                // Prints one line for the death test to match; any mismatch, or a window still
                // open, prints "wrong" instead.
                std::fputs(shown && !headless::WindowOpen() ? "box shown, window gone\n" : "wrong\n", stderr);
            });
            FatalError("can not init keyboard");
        },
        ::testing::ExitedWithCode(1), "box shown, window gone");
}

}  // namespace
