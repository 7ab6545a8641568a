// Pins how the whole program answers a request to end that comes while it cannot read messages: in its
// start-up pause the request ends the process there, with status 0, before any music is played.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/headless.h"
#include "platform/instance.h"

namespace {

// What the run had done when it ended, on stderr for the death test to match.
void Report(const char* how, int code) {
    std::fprintf(stderr, "%s %d: %d ms, %d frames, %zu samples\n", how, code,
                 static_cast<int>(headless::NowThirds() / 3), headless::PresentCount(),
                 headless::SamplesRendered());
}

// Held until the pause was over, the close once let the first module start and play before the program
// ended through its normal shut-down.
TEST(QuitDuringThePauseDeathTest, EndsTheProcessInThePauseBeforeTheMusic) {
    EXPECT_EXIT(
        {
            headless::Install();
            headless::SetExitHook([](int code) { Report("ended in the pause with", code); });
            headless::RequestClose();  // a close that the start-up, reading no messages, does not see
            const int code = WinMain(&ProgramInstance, nullptr, const_cast<char*>(""), SW_SHOWDEFAULT);
            Report("the program ran on and returned", code);
            std::exit(code);
        },
        ::testing::ExitedWithCode(0), "ended in the pause with 0: 0 ms, 1 frames, 0 samples");
}

}  // namespace
