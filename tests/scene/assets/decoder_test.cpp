// Owns the PCX decoder tests: small hand-made pictures, each pinning one rule of the pixel stream or palette.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "display/toolkit.h"
#include "platform/surface8.h"
#include "scene/assets/scene_resources.h"
#include "support/headless_display.h"

namespace {

constexpr std::uint8_t kUntouched = 0xEE;  // what the target held before decoding
constexpr int kSide = 8;                   // targets are 8 x 8, room for one longest run and one pixel more

struct Target {
    IDirectDrawSurface7* surface;
    Target() : surface(CreateOffscreenSurface(kSide, kSide, DDSCAPS_SYSTEMMEMORY, 0)) {
        FillRect(0, 0, kSide, kSide, kUntouched, surface);
    }
    ~Target() { surface->Release(); }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    const std::vector<std::uint8_t>& Pixels() const { return surface->Pixels().pixels; }
};

// A picture of `headerBytes` header bytes and `stream`, followed in memory by `beyond`, which the decoder
// is not given: reading it would show up as pixels or palette entries.
struct Picture {
    std::vector<std::uint8_t> bytes;
    std::size_t size;
    Picture(const std::vector<std::uint8_t>& stream, const std::vector<std::uint8_t>& beyond,
            std::size_t headerBytes = 128) {
        bytes.assign(headerBytes, 0);
        if (headerBytes >= 4) {
            bytes[0] = 10;  // a real PCX header start, though nothing reads it
            bytes[1] = 5;
            bytes[2] = 1;
            bytes[3] = 8;
        }
        bytes.insert(bytes.end(), stream.begin(), stream.end());
        size = bytes.size();
        bytes.insert(bytes.end(), beyond.begin(), beyond.end());
    }
    std::span<const std::uint8_t> Span() const { return {bytes.data(), size}; }
};

// The whole 64-pixel target, written as runs; what the runs leave over is kUntouched.
std::vector<std::uint8_t> Expect(const std::vector<std::pair<int, int>>& runs) {
    std::vector<std::uint8_t> pixels;
    for (const auto& [count, value] : runs)
        pixels.insert(pixels.end(), count, static_cast<std::uint8_t>(value));
    pixels.resize(kSide * kSide, kUntouched);
    return pixels;
}

struct DecodeCase {
    std::string name;
    std::vector<std::uint8_t> stream;
    std::vector<std::uint8_t> beyond;
    int width;
    int height;
    std::vector<std::pair<int, int>> expected;
    std::size_t headerBytes = 128;
};

// Parameters print as their names, not as bytes.
void PrintTo(const DecodeCase& c, std::ostream* out) {
    *out << c.name;
}

class DecodePixels : public testing::TestWithParam<DecodeCase> {
  protected:
    static void SetUpTestSuite() { testing_support::StartHeadlessDisplay(); }
};

TEST_P(DecodePixels, WritesExactlyTheStreamsPixels) {
    const DecodeCase& c = GetParam();
    const Picture picture(c.stream, c.beyond, c.headerBytes);
    Target target;
    DecodePcx(picture.Span(), c.width, c.height, nullptr, target.surface);
    EXPECT_EQ(target.Pixels(), Expect(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Stream, DecodePixels,
    testing::Values(
        DecodeCase{
            "CodesBelow192AreSinglePixels", {0, 1, 100, 191}, {}, 4, 1, {{1, 0}, {1, 1}, {1, 100}, {1, 191}}},
        DecodeCase{"Code192TakesItsValueByteAndAddsNothing",
                   {192, 77, 3, 192, 0, 4, 5, 6},
                   {},
                   4,
                   1,
                   {{1, 3}, {1, 4}, {1, 5}, {1, 6}}},
        DecodeCase{"Code255Adds63Pixels", {255, 9, 3}, {}, 8, 8, {{63, 9}, {1, 3}}},
        DecodeCase{"Values192To255ComeAsRunsOfOne",
                   {193, 192, 193, 200, 193, 255},
                   {},
                   3,
                   1,
                   {{1, 192}, {1, 200}, {1, 255}}},
        // Rows follow one another without gaps: a run may carry on into the next row.
        DecodeCase{"RowsFollowWithoutGaps", {197, 4, 2}, {}, 3, 2, {{5, 4}, {1, 2}}},
        // The target is larger than the picture: nothing past width x height may change.
        DecodeCase{"ARunReachingPastTheLastPixelIsCut", {195, 1, 200, 2, 7}, {}, 8, 1, {{3, 1}, {5, 2}}},
        DecodeCase{"DataAfterTheLastPixelIsLeft", {1, 2, 3, 4}, {}, 2, 1, {{1, 1}, {1, 2}}},
        DecodeCase{
            "AShortStreamStopsAtTheEndOfThePicture", {1, 2}, {3, 3, 3, 3, 3, 3}, 8, 1, {{1, 1}, {1, 2}}},
        DecodeCase{"AStreamEndingOnARunCodeLeavesTheRun", {1, 195}, {4, 4}, 8, 1, {{1, 1}}},
        DecodeCase{
            "APictureShorterThanItsHeaderDrawsNothing", {}, std::vector<std::uint8_t>(40, 5), 8, 1, {}, 100}),
    [](const testing::TestParamInfo<DecodeCase>& test) { return test.param.name; });

// Palette bytes as a picture would carry them: entry i is (i, 255 - i, i xor 0x5A).
std::vector<std::uint8_t> PaletteBytes(int entries) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < entries; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i));
        bytes.push_back(static_cast<std::uint8_t>(255 - i));
        bytes.push_back(static_cast<std::uint8_t>(i ^ 0x5A));
    }
    return bytes;
}

struct PaletteCase {
    std::string name;
    std::vector<std::uint8_t> stream;  // pixels, then the marker byte
    int width;
    int paletteBytes;     // how many palette bytes the picture has
    int entriesExpected;  // how many entries they fill
};

void PrintTo(const PaletteCase& c, std::ostream* out) {
    *out << c.name;
}

class DecodePalette : public testing::TestWithParam<PaletteCase> {
  protected:
    static void SetUpTestSuite() { testing_support::StartHeadlessDisplay(); }
};

TEST_P(DecodePalette, TakesTheEntriesBehindTheByteAfterTheLastCode) {
    const PaletteCase& c = GetParam();
    std::vector<std::uint8_t> stream = c.stream;
    const std::vector<std::uint8_t> palette = PaletteBytes(256);
    stream.insert(stream.end(), palette.begin(), palette.begin() + c.paletteBytes);
    // Beyond the picture: a whole palette of other colours, which must not be read.
    const Picture picture(stream, std::vector<std::uint8_t>(768, 0x11));

    PALETTEENTRY entries[256];
    for (PALETTEENTRY& e : entries) e = PALETTEENTRY{1, 2, 3, 0xAA};
    Target target;
    DecodePcx(picture.Span(), c.width, 1, entries, target.surface);

    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        if (i < c.entriesExpected) {
            EXPECT_EQ(entries[i].peRed, i);
            EXPECT_EQ(entries[i].peGreen, 255 - i);
            EXPECT_EQ(entries[i].peBlue, i ^ 0x5A);
            EXPECT_EQ(entries[i].peFlags, PC_NOCOLLAPSE);
        } else {
            EXPECT_EQ(entries[i].peRed, 1);
            EXPECT_EQ(entries[i].peFlags, 0xAA);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Palette, DecodePalette,
    testing::Values(PaletteCase{"AfterTheMarker", {1, 2, 196, 3, 12}, 6, 768, 256},
                    // The marker is skipped, not checked.
                    PaletteCase{"AfterAnyByteInTheMarkersPlace", {1, 2, 196, 3, 99}, 6, 768, 256},
                    // A cut run still consumes both its bytes: the palette is read after them.
                    PaletteCase{"AfterARunCutByTheLastPixel", {1, 197, 7, 12}, 3, 768, 256},
                    // A pixel stream stopped part-way (a taller picture) puts the palette read in mid-stream;
                    // only whole entries before the end are taken.
                    PaletteCase{"OnlyAsFarAsThePictureGoes", {1, 2, 12}, 2, 10 * 3 + 2, 10}),
    [](const testing::TestParamInfo<PaletteCase>& test) { return test.param.name; });

TEST(DecodePcxTarget, AMissingTargetIsNeverWrittenButThePaletteIsStillRead) {
    testing_support::StartHeadlessDisplay();
    const std::vector<std::uint8_t> palette = PaletteBytes(256);
    std::vector<std::uint8_t> stream = {7, 7, 12};
    stream.insert(stream.end(), palette.begin(), palette.end());
    const Picture picture(stream, {});
    PALETTEENTRY entries[256] = {};
    DecodePcx(picture.Span(), 2, 1, entries, nullptr);
    EXPECT_EQ(entries[255].peGreen, 0);
    EXPECT_EQ(entries[255].peBlue, 255 ^ 0x5A);
    EXPECT_EQ(entries[255].peFlags, PC_NOCOLLAPSE);
}

}  // namespace
