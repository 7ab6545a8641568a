// Pins the frame pacing of the real backend: sixty presents a second whatever the display does, the
// fraction of 1000/60 ms carried, no catching up after a stall, and a vsync that does not wait found out.
#include "platform/pacer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A browser shows a present only on one of the display's own frames. Each case: the display's frame period
// and the jitter of its frame times (alternating early and late).
struct DisplayCase {
    const char* name;
    nanoseconds period;
    nanoseconds jitter;
};

void PrintTo(const DisplayCase& c, std::ostream* out) {
    *out << c.name << " (frames " << c.period.count() << " ns apart, jitter " << c.jitter.count() << " ns)";
}

class PacedOnDisplayFrames : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(PacedOnDisplayFrames, SixtyPresentsASecondWhateverTheDisplaysRate) {
    const DisplayCase& display = GetParam();
    FramePacer pacer(false, kStart + milliseconds(3));  // deadlines out of step with the display's frames
    Clock::time_point now = kStart;
    std::int64_t displayFrame = 0;
    auto frameStart = [&](std::int64_t k) {
        return kStart + display.period * k + (k % 2 ? display.jitter : -display.jitter);
    };
    std::vector<Clock::time_point> shown;
    for (int i = 0; i < 1200; ++i) {
        now += milliseconds(2);  // the frame's own work
        const Clock::time_point deadline = pacer.BeforePresent(now);
        while (frameStart(displayFrame) < now ||
               !FramePacer::ShowsOnDisplayFrame(deadline, frameStart(displayFrame)))
            ++displayFrame;
        now = frameStart(displayFrame);
        shown.push_back(now);
    }
    // Twenty seconds for 1200 presents, to within a display frame and the drift of a 59.94 Hz display: a
    // faster display never speeds the scene up.
    const auto span = std::chrono::duration_cast<milliseconds>(shown.back() - shown.front());
    const auto expected = milliseconds(19983);
    EXPECT_LE(span, expected + expected / 500 + display.period + display.jitter * 2) << display.name;
    EXPECT_GE(span, expected - display.period - display.jitter * 2) << display.name;
    // No two presents share a 60 Hz period; and on a display at about 60 Hz none misses the display frame it
    // could have had, even when the display runs a little slow and the deadlines start again.
    const bool about60 =
        display.period >= nanoseconds(16'600'000) && display.period <= nanoseconds(16'700'000);
    for (std::size_t i = 1; i < shown.size(); ++i) {
        EXPECT_GE(shown[i] - shown[i - 1], nanoseconds(16'666'667) / 2) << display.name << " present " << i;
        if (about60) {
            EXPECT_LE(shown[i] - shown[i - 1], display.period + display.jitter * 2)
                << display.name << " present " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Displays, PacedOnDisplayFrames,
    ::testing::Values(DisplayCase{"Hz60", nanoseconds(16'666'667), nanoseconds(0)},
                      DisplayCase{"Hz60Jittery", nanoseconds(16'666'667), milliseconds(1)},
                      DisplayCase{"Hz59_94", nanoseconds(16'683'333), nanoseconds(500'000)},
                      DisplayCase{"Hz75", nanoseconds(13'333'333), nanoseconds(0)},
                      DisplayCase{"Hz120", nanoseconds(8'333'333), nanoseconds(300'000)},
                      DisplayCase{"Hz144", nanoseconds(6'944'444), nanoseconds(0)},
                      DisplayCase{"Hz240", nanoseconds(4'166'667), nanoseconds(0)},
                      DisplayCase{"Unthrottled", milliseconds(1), nanoseconds(0)}),
    [](const ::testing::TestParamInfo<DisplayCase>& param) { return std::string(param.param.name); });

}  // namespace
