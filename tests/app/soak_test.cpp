// Owns the soak: the whole program for an hour of virtual time (LUMETRA_SOAK_HOURS for more), with the tick
// counter wrapping early on and a key every few seconds, checked frame by frame and sample by sample.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/dinput.h"
#include "platform/headless.h"
#include "platform/instance.h"
#include "scene/frame_step.h"
#include "scene/jukebox/catalogue.h"
#include "scene/scroller.h"

namespace {

constexpr int kRate = 44100;
constexpr int kCycleMs = 7000;  // one round of keys
constexpr int kHoldMs = 100;

struct Soak {
    double hours = 1.0;
    int endMs = 0;  // frame-clock time of the Escape that ends the run

    // Frames.
    int frames = 0;
    int lastMs = -1;
    int badSteps = 0;
    int firstBadStepAt = -1;
    int nextPictureCheck = 0;
    int blankPictures = 0;

    // Keys and what they did.
    int switches = 0;
    int wrongSwitches = 0;
    int speedChanges = 0;

    // Sound, one window a virtual minute.
    std::size_t samples = 0;
    int windowPeak = 0;
    std::size_t windowFill = 0;
    int silentMinutes = 0;

    // The heap in use, after the first ten minutes and when the Escape comes.
    std::size_t heapEarly = 0;
    std::size_t heapLate = 0;
};
Soak soak;

int FrameMs() {
    return static_cast<int>(Frame.FrameTime);
}

// Down or Up (turning round at the ends of the list), then Space, then Left or Right, every cycle; Escape
// at the end.
void Keys(BYTE* state) {
    const int now = FrameMs();
    if (now >= soak.endMs) {
        state[DIK_ESCAPE] = 0x80;
        return;
    }
    const int cycle = now / kCycleMs;
    const int at = now % kCycleMs;
    if (at >= 1000 && at < 1000 + kHoldMs) state[(cycle / 9) % 2 == 0 ? DIK_DOWN : DIK_UP] = 0x80;
    if (at >= 3000 && at < 3000 + kHoldMs) state[DIK_SPACE] = 0x80;
    if (at >= 5000 && at < 5000 + kHoldMs) state[(cycle / 9) % 2 == 0 ? DIK_LEFT : DIK_RIGHT] = 0x80;
}

int lastPlaying = 0;
int lastSpeed = 0;

void OnFrame(const PresentedFrame& frame) {
    ++soak.frames;
    const int now = FrameMs();
    // The start-up frame and the loop's first two all see 0; after that the 60 Hz retrace paces every step.
    if (soak.lastMs >= 0 && soak.frames > 3) {
        const int step = now - soak.lastMs;
        if (step != 16 && step != 17) {
            if (soak.firstBadStepAt < 0) soak.firstBadStepAt = now;
            ++soak.badSteps;
        }
    }
    soak.lastMs = now;

    const auto& jukebox = Catalogue.JukeboxState;
    if (jukebox.PlayingIndex != lastPlaying) {
        ++soak.switches;
        if (jukebox.PlayingIndex != jukebox.SelectedIndex) ++soak.wrongSwitches;
        lastPlaying = jukebox.PlayingIndex;
    }
    if (Scroller.ScrollSpeed != lastSpeed) {
        ++soak.speedChanges;
        lastSpeed = Scroller.ScrollSpeed;
    }

    // Once a virtual minute, after the opening curtain: the scene is on screen, in many colours.
    if (now >= soak.nextPictureCheck && now > 5000 && now < soak.endMs) {
        soak.nextPictureCheck = now + 60000;
        std::set<std::uint8_t> colours;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) colours.insert(frame.pixels[y * frame.pitch + x]);
        if (colours.size() < 8) ++soak.blankPictures;
    }

    if (now > 600000 && soak.heapEarly == 0) soak.heapEarly = mallinfo2().uordblks;
    if (now >= soak.endMs && soak.heapLate == 0) soak.heapLate = mallinfo2().uordblks;
}

void OnSamples(const std::int16_t* samples, int frames) {
    soak.samples += static_cast<std::size_t>(frames);
    for (int i = 0; i < 2 * frames; ++i) soak.windowPeak = std::max(soak.windowPeak, std::abs(samples[i]));
    soak.windowFill += static_cast<std::size_t>(frames);
    if (soak.windowFill >= static_cast<std::size_t>(60 * kRate)) {
        // A switch is a few milliseconds of ramp; a whole minute without a sound is music gone missing.
        if (soak.windowPeak < 1000 && FrameMs() < soak.endMs) ++soak.silentMinutes;
        soak.windowPeak = 0;
        soak.windowFill = 0;
    }
}

TEST(Soak, HoursOfKeysAcrossTheTickWrapKeepFramesSoundAndStateRight) {
    if (const char* hours = std::getenv("LUMETRA_SOAK_HOURS")) soak.hours = std::atof(hours);
    soak.endMs = static_cast<int>(soak.hours * 3600000.0);
    ASSERT_GT(soak.endMs, 600000) << "a soak of more than ten minutes";

    headless::Install();
    // The frame clock starts after the two-second pause; the 32-bit tick counter wraps 30 s later.
    headless::SetTickOrigin(0xFFFFFFFFu - 2000u - 30000u);
    headless::SetFrameSink(OnFrame);
    headless::SetKeySource(Keys);
    headless::SetAudioSink(OnSamples);
    lastSpeed = Scroller.ScrollSpeed;

    const int code = WinMain(&ProgramInstance, nullptr, const_cast<char*>(""), SW_SHOWDEFAULT);

    EXPECT_EQ(code, 0);
    EXPECT_GE(soak.lastMs, soak.endMs) << "the run ended before its Escape";
    EXPECT_LT(soak.lastMs, soak.endMs + 30000) << "the closing sequence did not end the run";
    EXPECT_EQ(soak.badSteps, 0) << "frame steps other than 16 or 17 ms, first at " << soak.firstBadStepAt;
    EXPECT_NEAR(soak.frames, 3 + soak.lastMs * 60 / 1000, 1) << "one frame per retrace, none lost";

    const int cycles = soak.endMs / kCycleMs;
    EXPECT_GT(soak.switches, cycles * 8 / 10) << "Space switched tracks far less often than it was pressed";
    EXPECT_EQ(soak.wrongSwitches, 0) << "a switch played something other than the selection";
    EXPECT_GT(soak.speedChanges, cycles / 2) << "Left and Right stopped changing the scroller's speed";
    EXPECT_EQ(soak.blankPictures, 0) << "minutes in which the scene was not on screen";

    // The sound device opens when the frame clock starts: the samples match the virtual time, block for
    // block.
    const auto expected =
        static_cast<std::size_t>(static_cast<double>(headless::NowThirds()) / 3.0 / 1000.0 * kRate) -
        static_cast<std::size_t>(2 * kRate);
    EXPECT_NEAR(static_cast<double>(soak.samples), static_cast<double>(expected), 2.0 * kRate / 60.0);
    EXPECT_EQ(soak.silentMinutes, 0) << "whole minutes without music";

#if !defined(__SANITIZE_ADDRESS__)
    // Ten minutes in, everything the program ever holds has been made; a leak grows with every switch.
    EXPECT_LT(soak.heapLate, soak.heapEarly + 256 * 1024)
        << "heap in use grew from " << soak.heapEarly << " to " << soak.heapLate << " bytes";
#endif
    std::printf(
        "soak: %.2f virtual hours, %d frames, %d switches, %d speed changes, %zu samples, heap %zu -> %zu\n",
        soak.hours, soak.frames, soak.switches, soak.speedChanges, soak.samples, soak.heapEarly,
        soak.heapLate);
}

}  // namespace
