// Pins the shell on its own, with nothing above it: the frame clock across the tick counter's wrap, the
// shut-down steps of both ends, and the fatal-error exit before anything else exists and from inside an end.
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

// What each step does, in the order the steps ran.
std::string order;

void WindowStep() {
    order += "window ";
}
void DisplayStep() {
    order += "display ";
}
void MusicStep() {
    order += "music ";
}
void FailingStep() {
    order += "failing ";
    FatalError("the display would not go");
}
void LooksForTheBox() {
    order += headless::MessageBoxes().empty() ? "" : "after the box! ";
}

// Registered as the program does: the music first (it comes with the program), then the window and the
// display as each starts. Both ends run the music first, then newest first.
void RegisterAsTheProgram() {
    Shutdown = ShutdownState{};
    order.clear();
    AtExit(MusicStep, RunsOn::EveryEnd, RunsAt::BeforeAll);
    AtExit(WindowStep, RunsOn::FatalErrorOnly);
    AtExit(DisplayStep, RunsOn::EveryEnd);
}

void PrintOrder(int) {
    std::fprintf(stderr, "order: %s| box: %s\n", order.c_str(),
                 headless::MessageBoxes().size() == 1 ? headless::MessageBoxes()[0].text.c_str() : "wrong");
}

TEST(ShutdownSteps, TheNormalEndRunsEveryEndStepsTheMusicFirstThenNewestFirst) {
    RegisterAsTheProgram();
    RunShutdownSteps();
    EXPECT_EQ(order, "music display ");
    RunShutdownSteps();
    EXPECT_EQ(order, "music display ") << "a step runs once";
}

TEST(FatalErrorDeathTest, RunsEveryRegisteredStepTheMusicFirstThenNewestFirstBeforeItsBox) {
    EXPECT_EXIT(
        {
            headless::Install();
            RegisterAsTheProgram();
            AtExit(LooksForTheBox, RunsOn::EveryEnd);
            headless::SetExitHook(PrintOrder);
            FatalError("can not init keyboard");
        },
        ::testing::ExitedWithCode(1), "order: music display window \\| box: can not init keyboard\n$");
}

// The list has no fixed size: however many steps start, each is run by the end.
TEST(ShutdownSteps, HoldsAsManyStepsAsAreRegistered) {
    Shutdown = ShutdownState{};
    order.clear();
    for (int i = 0; i < 100; ++i) AtExit(DisplayStep, RunsOn::EveryEnd);
    RunShutdownSteps();
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += "display ";
    EXPECT_EQ(order, hundred);
}

// A step of an end that fails fatally in its turn neither runs the end again nor runs any step twice: the
// steps not yet run still run, both failures are said, the box tells the first, and the status is 1.
TEST(FatalErrorDeathTest, AFatalErrorInsideAnEndRunsEachStepOnceAndStillEndsWithOne) {
    struct Case {
        const char* name;
        bool fatal;  // the end that meets the failing step
        const char* expected;
    };
    for (const Case& c : {Case{"inside the fatal end", true,
                               "^lumetra: the display would not go\nlumetra: can not init keyboard\n"
                               "order: music failing window \\| box: can not init keyboard\n$"},
                          Case{"inside the normal end", false,
                               "^lumetra: the display would not go\n"
                               "order: music failing window \\| box: the display would not go\n$"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                headless::Install();
                Shutdown = ShutdownState{};
                order.clear();
                AtExit(MusicStep, RunsOn::EveryEnd, RunsAt::BeforeAll);
                AtExit(WindowStep, RunsOn::FatalErrorOnly);
                AtExit(FailingStep, RunsOn::EveryEnd);
                headless::SetExitHook(PrintOrder);
                if (c.fatal) FatalError("can not init keyboard");
                RunShutdownSteps();
            },
            ::testing::ExitedWithCode(1), c.expected);
    }
}

}  // namespace
