// Pins the shell on its own, with nothing above it: the frame clock across the tick counter's wrap, the
// shut-down steps of both ends, and the fatal-error exit before anything else exists.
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

// The shell sits under the subsystems and knows none of them: both ends run what they registered, newest
// first; the normal end leaves out what only the fatal one needs, and the fatal one shows its box last.
TEST(ShutdownSteps, TheNormalEndRunsEveryEndStepNewestFirst) {
    Shutdown = ShutdownState{};
    static std::string order;
    order.clear();
    AtExit([] { order += "window "; }, RunsOn::FatalErrorOnly);
    AtExit([] { order += "display "; }, RunsOn::EveryEnd);
    AtExit([] { order += "music "; }, RunsOn::EveryEnd);
    RunShutdownSteps();
    EXPECT_EQ(order, "music display ");
}

TEST(FatalErrorDeathTest, RunsEveryRegisteredStepNewestFirstBeforeItsBox) {
    EXPECT_EXIT(
        {
            headless::Install();
            Shutdown = ShutdownState{};
            static std::string order;
            AtExit([] { order += "window "; }, RunsOn::FatalErrorOnly);
            AtExit([] { order += "display "; }, RunsOn::EveryEnd);
            AtExit([] { order += "music "; }, RunsOn::EveryEnd);
            AtExit([] { order += headless::MessageBoxes().empty() ? "" : "after the box! "; },
                   RunsOn::EveryEnd);
            const bool full = !AtExit([] { order += "one too many "; }, RunsOn::EveryEnd);
            headless::SetExitHook(
                [full](int) { std::fprintf(stderr, "order: %s| list full: %d\n", order.c_str(), full); });
            FatalError("can not init keyboard");
        },
        ::testing::ExitedWithCode(1), "order: music display window \\| list full: 1");
}

}  // namespace
