// Pins the shell on its own, with nothing above it: the frame clock across the tick counter's wrap, and the
// fatal-error exit before anything else exists.
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/headless.h"

namespace {

TEST(ElapsedMs, StaysRightAcrossTheTickCounterWrap) {
    headless::Install();
    headless::SetTickOrigin(0xFFFFFFFFu - 500);
    StartClock();
    Sleep(400);
    EXPECT_EQ(ElapsedMs(), 400);
    Sleep(200);  // the counter wraps here
    EXPECT_LT(GetTickCount(), 1000u);
    EXPECT_EQ(ElapsedMs(), 600);
}

TEST(FatalErrorDeathTest, BeforeAnythingExistsItSaysWhyAndExitsWithOne) {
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

}  // namespace
