// Pins the frame pacing of the real backend: sixty presents a second whatever the display does, the
// fraction of 1000/60 ms carried, no catching up after a stall, and a vsync that does not wait found out.
#include "platform/pacer.h"

#include <gtest/gtest.h>

namespace {

using Clock = FramePacer::Clock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

const Clock::time_point kStart{std::chrono::seconds(100)};

// Presents as fast as the pacer lets them: each frame's work takes `work`, then it sleeps as told.
std::vector<Clock::time_point> RunFrames(FramePacer& pacer, Clock::time_point& now, int frames,
                                         nanoseconds work, nanoseconds vsyncBlock = nanoseconds(0)) {
    std::vector<Clock::time_point> presents;
    for (int i = 0; i < frames; ++i) {
        now += work;
        const Clock::time_point until = pacer.BeforePresent(now);
        if (until > now) now = until;
        now += vsyncBlock;  // a display that waits for its retrace inside the present
        presents.push_back(now);
    }
    return presents;
}

TEST(FramePacer, WithoutVsyncSixtyFramesTakeExactlyOneSecond) {
    FramePacer pacer(false, kStart);
    Clock::time_point now = kStart;
    const auto presents = RunFrames(pacer, now, 120, milliseconds(1));
    EXPECT_EQ(presents[59] - kStart, std::chrono::seconds(1));
    EXPECT_EQ(presents[119] - kStart, std::chrono::seconds(2));
    for (std::size_t i = 1; i < presents.size(); ++i) {
        const auto gap = presents[i] - presents[i - 1];
        EXPECT_GE(gap, nanoseconds(16'666'666));
        EXPECT_LE(gap, nanoseconds(16'666'667));
    }
}

TEST(FramePacer, AFasterLoopIsHeldToSixtyAndASlowerOneIsNotMadeToCatchUp) {
    FramePacer pacer(false, kStart);
    Clock::time_point now = kStart;
    RunFrames(pacer, now, 10, nanoseconds(0));
    EXPECT_EQ(now - kStart, nanoseconds(166'666'666));
    // One frame stalls for 100 ms: the next ones are paced from it, not crammed in behind it.
    now += milliseconds(100);
    const auto after = RunFrames(pacer, now, 5, milliseconds(1));
    for (std::size_t i = 1; i < after.size(); ++i)
        EXPECT_GE(after[i] - after[i - 1], nanoseconds(16'666'666));
}

TEST(FramePacer, AVsyncThatWaitsIsLeftToPace) {
    FramePacer pacer(true, kStart);
    Clock::time_point now = kStart;
    RunFrames(pacer, now, 300, milliseconds(2), nanoseconds(14'666'667));
    EXPECT_TRUE(pacer.UsesVsync());
}

TEST(FramePacer, AVsyncThatDoesNotWaitIsDistrustedAndTheLoopNeverSpins) {
    FramePacer pacer(true, kStart);
    Clock::time_point now = kStart;
    const auto presents = RunFrames(pacer, now, 200, nanoseconds(100'000));
    EXPECT_FALSE(pacer.UsesVsync());
    // Only the frames before the vsync was found out ran free; from then on, sixty a second.
    const std::size_t paced = FramePacer::kFastPresentsBeforeDistrust + 1;
    for (std::size_t i = paced; i < presents.size(); ++i)
        EXPECT_GE(presents[i] - presents[i - 1], nanoseconds(16'666'666)) << i;
}

}  // namespace
