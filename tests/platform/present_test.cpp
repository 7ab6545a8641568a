// Pins the palette conversions the real backends present through: every index through its palette entry,
// rows read at the frame's pitch (the flip chain's rows are padded), and the two byte layouts agreeing.
#include "platform/present.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(Present, RgbaBytesAndArgbWordsShowTheSameColoursAtTheFramesPitch) {
    constexpr int kW = 5;
    constexpr int kH = 3;
    constexpr int kPitch = 8;  // padded rows: the padding must never be shown
    std::vector<std::uint8_t> pixels(kPitch * kH, 0xEE);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) pixels[y * kPitch + x] = static_cast<std::uint8_t>(y * kW + x);
    PALETTEENTRY palette[256] = {};
    for (int i = 0; i < 256; ++i)
        palette[i] =
            PALETTEENTRY{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 7), 0};
    const PresentedFrame frame{pixels.data(), kW, kH, kPitch, palette};

    std::vector<std::uint8_t> rgba(kW * 4 * kH + 4,
                                   0x11);  // one spare word: nothing is written past the rows
    ConvertToRgba(frame, rgba.data(), kW * 4);
    std::vector<std::uint32_t> argb(kW * kH);
    ConvertToArgb(frame, argb.data(), kW * 4);

    for (int i = 0; i < kW * kH; ++i) {
        const PALETTEENTRY& c = palette[i];
        EXPECT_EQ(rgba[4 * i + 0], c.peRed) << i;
        EXPECT_EQ(rgba[4 * i + 1], c.peGreen) << i;
        EXPECT_EQ(rgba[4 * i + 2], c.peBlue) << i;
        EXPECT_EQ(rgba[4 * i + 3], 0xFF) << i;
        EXPECT_EQ(argb[i],
                  0xFF000000u | (std::uint32_t{c.peRed} << 16) | (std::uint32_t{c.peGreen} << 8) | c.peBlue)
            << i;
    }
    EXPECT_EQ(rgba[kW * 4 * kH], 0x11);
}

}  // namespace
