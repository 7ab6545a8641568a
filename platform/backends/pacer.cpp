// Owns the real backends' frame pacing (see pacer.h).
#include "platform/pacer.h"

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kFramesPerSecond = 60;
constexpr auto kHalfFrame = std::chrono::nanoseconds(kNanosPerSecond / kFramesPerSecond / 2);

}  // namespace

FramePacer::FramePacer(bool vsync60, Clock::time_point now) : vsync_(vsync60), lastPresent_(now) {
    RestartDeadlines(now);
}

void FramePacer::RestartDeadlines(Clock::time_point now) {
    origin_ = now;
    frame_ = 0;
}

FramePacer::Clock::time_point FramePacer::BeforePresent(Clock::time_point now) {
    if (vsync_) {
        fastPresents_ = (now - lastPresent_ < kHalfFrame) ? fastPresents_ + 1 : 0;
        lastPresent_ = now;
        if (fastPresents_ < kFastPresentsBeforeDistrust) return now;
        vsync_ = false;
        RestartDeadlines(now);
    }
    ++frame_;
    const auto deadline = origin_ + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(
                                        frame_ * kNanosPerSecond / kFramesPerSecond));
    // A frame that came more than a frame late starts the count again: no burst of frames to catch up.
    if (deadline + std::chrono::nanoseconds(kNanosPerSecond / kFramesPerSecond) < now) {
        RestartDeadlines(now);
        return now;
    }
    return deadline;
}

bool FramePacer::ShowsOnDisplayFrame(Clock::time_point deadline, Clock::time_point frameStart) {
    constexpr auto kQuarterFrame = std::chrono::nanoseconds(kNanosPerSecond / kFramesPerSecond / 4);
    return frameStart + kQuarterFrame >= deadline;
}
