// Owns the mix's own tests, without a device or a thread: decoding ahead never changes a sample, the rings
// fill to the buffer length and ask for more when they run low, and a module taken out stops without a click.
#include "platform/mixer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/sound.h"

using namespace sound_test;

namespace {

std::vector<std::byte> AsBytes(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::byte> out(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<std::byte>(bytes[i]);
    return out;
}

// A started mix playing the fixture module.
struct Playing {
    Mixer mixer{kRate};
    HMUSIC handle = 0;

    explicit Playing(float bufferSeconds = Mixer::kDefaultBufferSeconds, int tune = 0) {
        mixer.SetBufferLength(bufferSeconds);
        handle = mixer.Add(Mixer::Decode(kRate, AsBytes(FixtureModule(tune)), kLoadFlags));
        mixer.Play(handle);
        mixer.Start();
    }
    Samples Pull(std::size_t frames, bool* lowAfter = nullptr) {
        Samples out(2 * frames);
        const bool low = mixer.Render(out.data(), static_cast<int>(frames));
        if (lowAfter) *lowAfter = low;
        return out;
    }
};

void Append(Samples& to, const Samples& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// However much was decoded ahead, and however the pulls were cut, the samples are the decoder's own.
TEST(Mixer, DecodingAheadNeverChangesWhatIsHeard) {
    struct Schedule {
        const char* name;
        float bufferSeconds;
        std::size_t pullFrames;
        int blocksAheadBetweenPulls;  // -1: until the ring is full
    };
    const Schedule schedules[] = {
        {"nothing decoded ahead, device-sized pulls", 0.1f, 1024, 0},
        {"rings kept full, 10 ms buffer", 0.01f, 1024, -1},
        {"rings kept full, 2 s buffer", 2.0f, 1024, -1},
        {"one block ahead between odd pulls", 0.1f, 441, 1},
        {"single-frame pulls with a block ahead now and then", 0.1f, 1, 1},
    };
    const std::size_t frames = 2 * kRate;
    const Samples direct = DirectRender(FixtureModule(0), frames);
    for (const Schedule& s : schedules) {
        SCOPED_TRACE(s.name);
        Playing playing(s.bufferSeconds);
        Samples heard;
        std::size_t pulls = 0;
        while (heard.size() < 2 * frames) {
            // The single-frame schedule would decode far ahead of the 2 s buffer if it did so every pull.
            if (s.pullFrames > 1 || pulls % 300 == 0) {
                for (int i = 0; s.blocksAheadBetweenPulls < 0 || i < s.blocksAheadBetweenPulls; ++i)
                    if (!playing.mixer.DecodeAhead()) break;
            }
            Append(heard, playing.Pull(std::min(s.pullFrames, frames - heard.size() / 2)));
            ++pulls;
        }
        // After the start ramp, sample for sample.
        EXPECT_TRUE(Samples(heard.begin() + 2 * kRampFrames, heard.end()) ==
                    Samples(direct.begin() + 2 * kRampFrames, direct.end()));
    }
}

TEST(Mixer, RingsFillToTheBufferLengthAndPullsAskForMoreWhenHalfIsGone) {
    Playing playing(0.1f);
    int blocks = 0;
    while (playing.mixer.DecodeAhead()) ++blocks;
    const auto target = static_cast<int>(0.1 * kRate);
    EXPECT_EQ(blocks,
              (target + static_cast<int>(Mixer::kBlockFrames) - 1) / static_cast<int>(Mixer::kBlockFrames))
        << "whole blocks, up to the first that reaches the length";

    bool low = true;
    playing.Pull(1024, &low);
    EXPECT_FALSE(low) << "most of the buffer is still there";
    std::size_t pulled = 1024;
    while (!low) {
        playing.Pull(256, &low);
        pulled += 256;
    }
    EXPECT_GE(pulled, static_cast<std::size_t>(blocks * static_cast<int>(Mixer::kBlockFrames) - target / 2));
    EXPECT_LE(pulled,
              static_cast<std::size_t>(blocks * static_cast<int>(Mixer::kBlockFrames) - target / 2 + 256));
}

// A module taken out mid-note, the next one started in the same breath: no step larger than the music's
// own, and silence once the ramp has played out when nothing follows.
TEST(Mixer, ModulesTakenOutRampDownInsteadOfStopping) {
    for (const bool next : {false, true}) {
        SCOPED_TRACE(next ? "switch to another module" : "stop");
        Playing playing(0.1f);
        Samples heard = playing.Pull(kRate);
        const int own = LargestJump(heard, kRampFrames, Frames(heard));
        ASSERT_GT(Peak(heard, 0, Frames(heard)), 8 * own)
            << "the fixture must be smooth for a cut to stand out";

        const std::size_t at = Frames(heard);
        EXPECT_TRUE(playing.mixer.Remove(playing.handle));
        EXPECT_FALSE(playing.mixer.Remove(playing.handle)) << "already gone";
        if (next) {
            const HMUSIC other =
                playing.mixer.Add(Mixer::Decode(kRate, AsBytes(FixtureModule(1)), kLoadFlags));
            ASSERT_TRUE(playing.mixer.Play(other));
        }
        Append(heard, playing.Pull(kRate / 10));
        EXPECT_LE(LargestJump(heard, at - 10, Frames(heard)), own * 11 / 10);
        if (!next) {
            EXPECT_EQ(Peak(heard, at + kRampFrames, Frames(heard)), 0);
        }
    }
}

TEST(Mixer, RefusesWhatTheDecoderCannotReadAndPlaysNothingBeforeStart) {
    EXPECT_FALSE(Mixer::Decode(kRate, AsBytes(std::vector<std::uint8_t>(3000, 0x5A)), kLoadFlags));

    Mixer mixer(kRate);
    EXPECT_EQ(mixer.Add(nullptr), 0u);
    EXPECT_FALSE(mixer.Play(0));
    EXPECT_FALSE(mixer.Play(12345));
    const HMUSIC handle = mixer.Add(Mixer::Decode(kRate, AsBytes(FixtureModule(0)), kLoadFlags));
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(mixer.Play(handle));
    Samples out(2 * 4096, 1);
    mixer.Render(out.data(), 4096);
    EXPECT_EQ(Peak(out, 0, 4096), 0) << "silence until started";
    mixer.Start();
    mixer.Render(out.data(), 4096);
    EXPECT_GT(Peak(out, 0, 4096), 1000);
}

}  // namespace
