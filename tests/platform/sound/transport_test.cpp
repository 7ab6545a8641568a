// Pins the listener's pause, stop and play of a sound output, on the mix itself: a pause keeps the music's
// place to the sample, a stop starts it over, and none of them clicks.
#include "platform/transport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/mixer.h"
#include "support/sound.h"

using namespace sound_test;

namespace {

std::vector<std::byte> AsBytes(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::byte> out(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<std::byte>(bytes[i]);
    return out;
}

constexpr int kRamp = static_cast<int>(kRampFrames);
constexpr int kPeriod = 1024;  // the SDL device's pulls

// The fixture playing through a transport, pulled as a device pulls.
struct Output {
    Mixer mixer{kRate};
    Transport transport{kRamp};
    Samples heard;
    std::size_t pulledFromMix = 0;

    Output() {
        mixer.Play(mixer.Add(Mixer::Decode(kRate, AsBytes(FixtureModule(0)), kLoadFlags)));
        mixer.Start();
    }
    void Pull(int periods) {
        for (int i = 0; i < periods; ++i) {
            Samples block(2 * kPeriod, 7);
            int played = -1;
            transport.Render(mixer, block.data(), kPeriod, played);
            pulledFromMix += static_cast<std::size_t>(played);
            heard.insert(heard.end(), block.begin(), block.end());
        }
    }
};

// What the mix gives uninterrupted: the fixture after the mix's own start ramp.
Samples Uninterrupted(std::size_t frames) {
    Output plain;
    plain.Pull(static_cast<int>((frames + kPeriod - 1) / kPeriod));
    plain.heard.resize(2 * frames);
    return plain.heard;
}

Samples Slice(const Samples& s, std::size_t from, std::size_t to) {
    return Samples(s.begin() + static_cast<std::ptrdiff_t>(2 * from),
                   s.begin() + static_cast<std::ptrdiff_t>(2 * to));
}

TEST(Transport, APauseKeepsThePlaceToTheSampleAndNeitherEdgeClicks) {
    Output out;
    out.Pull(40);  // almost a second
    const std::size_t pausedAt = Frames(out.heard);
    out.transport.Pause();
    EXPECT_EQ(out.transport.Now(), Transport::State::Paused);
    out.Pull(30);
    EXPECT_EQ(out.pulledFromMix, pausedAt + kRamp) << "only the ramp down was taken from the mix";
    EXPECT_EQ(Peak(out.heard, pausedAt + kRamp, Frames(out.heard)), 0) << "silence while paused";
    const std::size_t resumedAt = Frames(out.heard);
    out.transport.Play();
    out.Pull(40);

    const Samples plain = Uninterrupted(out.pulledFromMix);
    EXPECT_TRUE(Slice(out.heard, 0, pausedAt) == Slice(plain, 0, pausedAt)) << "untouched before the pause";
    // After the resume's ramp, the music goes on exactly where the ramp down left it.
    const std::size_t continuing = pausedAt + kRamp;
    EXPECT_TRUE(Slice(out.heard, resumedAt + kRamp, Frames(out.heard)) ==
                Slice(plain, continuing + kRamp, continuing + (Frames(out.heard) - resumedAt)));

    const int own = LargestJump(plain, kRamp, Frames(plain));
    ASSERT_GT(Peak(plain, 0, Frames(plain)), 8 * own) << "the fixture must be smooth for a cut to stand out";
    EXPECT_LE(LargestJump(out.heard, pausedAt - 10, pausedAt + kRamp + 10), own * 11 / 10) << "pause";
    EXPECT_LE(LargestJump(out.heard, resumedAt - 10, resumedAt + kRamp + 10), own * 11 / 10) << "resume";
}

TEST(Transport, PlayAfterAStopStartsTheMusicOverFromItsBeginning) {
    for (const bool pausedFirst : {false, true}) {
        SCOPED_TRACE(pausedFirst ? "stopped while paused" : "stopped while playing");
        Output out;
        out.Pull(50);
        if (pausedFirst) {
            out.transport.Pause();
            out.Pull(5);
        }
        const std::size_t stoppedAt = Frames(out.heard);
        out.transport.Stop();
        EXPECT_EQ(out.transport.Now(), Transport::State::Stopped);
        out.Pull(20);
        EXPECT_EQ(Peak(out.heard, stoppedAt + kRamp, Frames(out.heard)), 0);
        const std::size_t startedAt = Frames(out.heard);
        out.transport.Play();
        out.Pull(60);
        // From its first note, as a fresh start plays it (both start on a ramp of their own).
        const Samples fresh = Uninterrupted(60 * kPeriod);
        EXPECT_TRUE(Slice(out.heard, startedAt + kRamp, Frames(out.heard)) ==
                    Slice(fresh, kRamp, Frames(fresh)));
        const int own = LargestJump(fresh, kRamp, Frames(fresh));
        EXPECT_LE(LargestJump(out.heard, stoppedAt - 10, Frames(out.heard)), own * 11 / 10);
    }
}

// Pressed twice within one period, or the program starting a module itself while paused: nothing is lost,
// nothing starts over, and the music is heard at once.
TEST(Transport, APauseTakenBackOrEndedByTheProgramLosesNothing) {
    {
        SCOPED_TRACE("pause and play before the next pull");
        Output out;
        out.Pull(20);
        out.transport.Pause();
        out.transport.Play();
        out.Pull(20);
        EXPECT_TRUE(out.heard == Uninterrupted(Frames(out.heard)));
    }
    {
        SCOPED_TRACE("stopped, then the program starts a module");
        Output out;
        out.Pull(20);
        out.transport.Stop();
        out.Pull(5);
        const std::size_t resumedAt = Frames(out.heard);
        out.transport.Resume();
        EXPECT_EQ(out.transport.Now(), Transport::State::Playing);
        out.Pull(20);
        const Samples plain = Uninterrupted(out.pulledFromMix);
        EXPECT_TRUE(Slice(out.heard, resumedAt + kRamp, Frames(out.heard)) ==
                    Slice(plain, 20 * kPeriod + 2 * kRamp, out.pulledFromMix))
            << "went on where it stopped, not from the beginning";
    }
}

}  // namespace
