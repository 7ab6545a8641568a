// Pins lumetra-capture's --rgb and --pcm, which `make video` encodes from: one RGB frame per 1/60 s and the
// samples on the same time line, both from virtual time 0; the frames are the presented pictures, in order
// and in time; the sound is --wav's after two seconds of silence; and a reader that goes away fails the run
// instead of letting it end as a success.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/command.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFrameBytes = 320 * 240 * 3;
constexpr int kRate = 44100;

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> PngAsRgb(const fs::path& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return {};
    png.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) return {};
    return rgb;
}

// The pictures in order, a picture shown for several frames counted once.
std::vector<std::vector<std::uint8_t>> Distinct(std::vector<std::vector<std::uint8_t>> frames) {
    std::vector<std::vector<std::uint8_t>> out;
    for (auto& frame : frames)
        if (out.empty() || out.back() != frame) out.push_back(std::move(frame));
    return out;
}

class CaptureStreams : public ::testing::Test {
  protected:
    const fs::path dir_ = testing_support::ScratchFolder("streams");
};

TEST_F(CaptureStreams, PictureAndSoundShareOneTimeLineFromTheStart) {
    // Three seconds of the frame clock after the two seconds of black, a track switch in between.
    const testing_support::Ran run = testing_support::RunCapture(
        {"--seconds", "3", "--keys", "1000:down,1500:space", "--rgb", (dir_ / "v.rgb").string(), "--pcm",
         (dir_ / "a.pcm").string(), "--wav", (dir_ / "a.wav").string(), "--png", (dir_ / "png").string()});
    ASSERT_EQ(run.status, 0) << run;
    const auto video = ReadAll(dir_ / "v.rgb");
    const auto audio = ReadAll(dir_ / "a.pcm");
    const auto wav = ReadAll(dir_ / "a.wav");
    ASSERT_EQ(video.size() % kFrameBytes, 0u);
    ASSERT_EQ(audio.size() % 4, 0u);
    ASSERT_GT(wav.size(), 44u);
    const std::size_t frames = video.size() / kFrameBytes;
    const std::size_t samples = audio.size() / 4;
    EXPECT_GE(frames, 5u * 60) << "two seconds of black, then three of the frame clock";
    EXPECT_LE(frames, 5u * 60 + 10) << "and the shut-down";
    // Both streams end with the run: their lengths differ by less than a frame.
    EXPECT_LT(std::abs(static_cast<double>(frames) / 60 - static_cast<double>(samples) / kRate), 1.0 / 60);

    // The sound starts with the music, after exactly two seconds, and is then --wav's, sample for sample.
    const std::size_t lead = 2 * kRate * 4;
    const std::size_t heard = wav.size() - 44;
    ASSERT_GE(audio.size(), lead + heard);
    EXPECT_TRUE(std::all_of(audio.begin(), audio.begin() + lead, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), audio.begin() + lead));
    EXPECT_TRUE(std::any_of(audio.begin() + lead, audio.begin() + lead + 4 * 441, [](std::uint8_t b) {
        return b;
    })) << "the music is heard from its first hundredth of a second";
    EXPECT_TRUE(
        std::all_of(audio.begin() + lead + heard, audio.end(), [](std::uint8_t b) { return b == 0; }));

    // The picture: the two seconds of black are 120 black frames, and the frames are the presented ones.
    for (std::size_t f = 0; f < 120; ++f) {
        const auto* frame = video.data() + f * kFrameBytes;
        ASSERT_TRUE(std::all_of(frame, frame + kFrameBytes, [](std::uint8_t b) { return b == 0; }))
            << "frame " << f << " of the black pause";
    }
    std::vector<std::vector<std::uint8_t>> streamed;
    for (std::size_t f = 0; f < frames; ++f)
        streamed.emplace_back(video.begin() + static_cast<std::ptrdiff_t>(f * kFrameBytes),
                              video.begin() + static_cast<std::ptrdiff_t>((f + 1) * kFrameBytes));
    std::vector<std::vector<std::uint8_t>> presented;
    for (int n = 0;; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%06d.png", n);
        if (!fs::exists(dir_ / "png" / name)) break;
        presented.push_back(PngAsRgb(dir_ / "png" / name));
        ASSERT_EQ(presented.back().size(), kFrameBytes) << name;
    }
    const auto shown = Distinct(std::move(streamed));
    const auto drawn = Distinct(std::move(presented));
    ASSERT_GT(shown.size(), 100u) << "the picture moves";
    // No presented picture is lost, changed or made up; only the last may come after the run's final retrace
    // and so never be on screen.
    ASSERT_TRUE(drawn.size() == shown.size() || drawn.size() == shown.size() + 1)
        << drawn.size() << " presented, " << shown.size() << " shown";
    for (std::size_t i = 0; i < shown.size(); ++i) ASSERT_TRUE(shown[i] == drawn[i]) << "picture " << i;
}

// The encoder reading --rgb from a pipe may fail and go away; the run must not then end as a success (nor
// silently, by the pipe's signal). Full disks and unopenable streams are in capture_failures_test.cpp.
TEST_F(CaptureStreams, AReaderThatGoesAwayEndsTheRunWithStatusThree) {
    using testing_support::ShellWord;
    const testing_support::Ran run = testing_support::RunShell(
        ShellWord(testing_support::CapturePath()) + " --dir " + ShellWord(LUMETRA_SOURCE_DIR) +
        " --seconds 5 --rgb - | head -c 1000 >/dev/null; exit ${PIPESTATUS[0]}");
    EXPECT_EQ(run.status, 3) << run;
    EXPECT_EQ(run.err, "lumetra-capture: cannot write standard output: Broken pipe\n");
}

}  // namespace
