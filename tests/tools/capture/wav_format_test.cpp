// Pins the capture's WAV files at the 4 GiB boundary without writing gigabytes: the header for any length,
// and real readers (ffprobe, sox) reading a sparse file of that length at its true duration. A capture of
// 12 hours once said 5 h 14 min, its 32-bit sizes wrapped.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/command.h"
#include "wav_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 44100;
constexpr std::uint64_t kTwelveHours = 12ull * 3600 * kRate;

std::uint64_t Get(const std::vector<std::uint8_t>& bytes, std::size_t at, int size) {
    std::uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | bytes[at + static_cast<std::size_t>(i)];
    return v;
}
std::string Tag(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

TEST(WavLayout, PlainRiffUpToTheLastFrameItsSizesCanCountThenRf64) {
    EXPECT_EQ(LayoutFor(0), WavLayout::Riff);
    EXPECT_EQ(LayoutFor(kMaxRiffFrames), WavLayout::Riff);
    EXPECT_EQ(LayoutFor(kMaxRiffFrames + 1), WavLayout::Rf64);
    EXPECT_EQ(LayoutFor(kTwelveHours), WavLayout::Rf64);
    // 24,347.9 s at 44.1 kHz: the length past which a plain header used to wrap.
    EXPECT_EQ(kMaxRiffFrames, 1073741814u);
    EXPECT_LE(36 + kMaxRiffFrames * 4, 0xFFFFFFFFull);
    EXPECT_GT(36 + (kMaxRiffFrames + 1) * 4, 0xFFFFFFFFull);
}

struct HeaderCase {
    const char* name;
    WavLayout layout;
    std::uint64_t frames;
};

void PrintTo(const HeaderCase& c, std::ostream* out) {
    *out << c.name << " (" << c.frames << " frames)";
}

class WavHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(WavHeaderTest, SaysTheTrueLength) {
    const auto [name, layout, frames] = GetParam();
    const auto h = WavHeader(layout, kRate, frames);
    const std::uint64_t data = frames * 4;
    const bool rf64 = layout == WavLayout::Rf64;
    ASSERT_EQ(h.size(), rf64 ? 80u : 44u);
    const std::size_t fmt = rf64 ? 48 : 12;
    EXPECT_EQ(Tag(h, 0), rf64 ? "RF64" : "RIFF");
    EXPECT_EQ(Tag(h, 8), "WAVE");
    EXPECT_EQ(Tag(h, fmt), "fmt ");
    EXPECT_EQ(Get(h, fmt + 4, 4), 16u);
    EXPECT_EQ(Get(h, fmt + 8, 2), 1u);  // PCM
    EXPECT_EQ(Get(h, fmt + 10, 2), 2u);
    EXPECT_EQ(Get(h, fmt + 12, 4), static_cast<std::uint64_t>(kRate));
    EXPECT_EQ(Get(h, fmt + 16, 4), static_cast<std::uint64_t>(kRate) * 4);
    EXPECT_EQ(Get(h, fmt + 20, 2), 4u);
    EXPECT_EQ(Get(h, fmt + 22, 2), 16u);
    EXPECT_EQ(Tag(h, fmt + 24), "data");
    if (!rf64) {
        EXPECT_EQ(Get(h, 4, 4), 36 + data);
        EXPECT_EQ(Get(h, 40, 4), data);
        return;
    }
    // The 32-bit fields say "look in ds64", which holds the real sizes.
    EXPECT_EQ(Get(h, 4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Get(h, fmt + 28, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Tag(h, 12), "ds64");
    EXPECT_EQ(Get(h, 16, 4), 28u);
    EXPECT_EQ(Get(h, 20, 8), 72 + data);
    EXPECT_EQ(Get(h, 28, 8), data);
    EXPECT_EQ(Get(h, 36, 8), frames);
    EXPECT_EQ(Get(h, 44, 4), 0u);
}

INSTANTIATE_TEST_SUITE_P(Lengths, WavHeaderTest,
                         ::testing::Values(HeaderCase{"EmptyRiff", WavLayout::Riff, 0},
                                           HeaderCase{"ThreeSecondsRiff", WavLayout::Riff, 3 * kRate},
                                           HeaderCase{"LongestRiff", WavLayout::Riff, kMaxRiffFrames},
                                           HeaderCase{"EmptyRf64", WavLayout::Rf64, 0},
                                           HeaderCase{"ShortestPastRiffRf64", WavLayout::Rf64,
                                                      kMaxRiffFrames + 1},
                                           HeaderCase{"TwelveHoursRf64", WavLayout::Rf64, kTwelveHours}),
                         [](const auto& param) { return std::string(param.param.name); });

// A file of the given length that takes no room on disk: the header, then a hole where the samples would be.
fs::path SparseWav(const std::string& name, WavLayout layout, std::uint64_t frames) {
    const fs::path path = testing_support::ScratchRoot() / name;
    const auto header = WavHeader(layout, kRate, frames);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    }
    fs::resize_file(path, header.size() + frames * 4);
    return path;
}

// ffprobe reads the sizes from the header alone. sox reads an RF64 of more than 4 GiB right as well, but
// only by reading through all of its data (a minute and more), so it is given the ds64 of a short one.
TEST(WavReaders, ReadRf64AndAFullPlainWavAtTheirTrueLength) {
    struct Case {
        const char* name;
        WavLayout layout;
        std::uint64_t frames;
        bool sox;
    };
    for (const Case& c : {Case{"12h.wav", WavLayout::Rf64, kTwelveHours, false},
                          Case{"10s.wav", WavLayout::Rf64, 10 * kRate, true},
                          Case{"full.wav", WavLayout::Riff, kMaxRiffFrames, true}}) {
        const fs::path file = SparseWav(c.name, c.layout, c.frames);
        const double expected = static_cast<double>(c.frames) / kRate;
        const std::string word = testing_support::ShellWord(file.string());
        EXPECT_NEAR(testing_support::FirstNumberPrinted(
                        "ffprobe -v error -show_entries format=duration -of csv=p=0 " + word),
                    expected, 0.01)
            << c.name;
        if (c.sox) {
            EXPECT_NEAR(testing_support::FirstNumberPrinted("soxi -D " + word), expected, 0.01) << c.name;
        }
        fs::remove(file);
    }
}

TEST(WavWriter, WritesTheHeaderAndLittleEndianSamples) {
    const fs::path path = testing_support::ScratchRoot() / "small.wav";
    WavWriter writer;
    ASSERT_TRUE(writer.Open(path.string(), kRate, kRate));
    const std::vector<std::int16_t> samples = {1, -1, 0x1234, -32768, 32767, 0};
    ASSERT_TRUE(writer.Append(samples.data(), 3));
    ASSERT_TRUE(writer.Close());
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto expected = WavHeader(WavLayout::Riff, kRate, 3);
    const std::uint8_t data[] = {0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12, 0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00};
    expected.insert(expected.end(), std::begin(data), std::end(data));
    EXPECT_EQ(bytes, expected);
    fs::remove(path);
}

// A full disk: the first write that fails is reported with the system's reason, and nothing after it is
// taken for written.
TEST(WavWriter, ReportsTheFirstFailedWrite) {
    WavWriter writer;
    ASSERT_TRUE(writer.Open("/dev/full", kRate, kRate));
    const std::vector<std::int16_t> block(2 * 2048, 100);
    bool failed = false;
    for (int i = 0; i < 8 && !failed; ++i) failed = !writer.Append(block.data(), 2048);
    EXPECT_TRUE(failed);
    EXPECT_EQ(writer.Error(), "No space left on device");
    EXPECT_FALSE(writer.Append(block.data(), 1));
    EXPECT_FALSE(writer.Close());
}

}  // namespace
