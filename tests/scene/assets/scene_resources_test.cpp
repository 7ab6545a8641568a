// Owns the start-up loading tests: what the embedded pictures become in the scene's surfaces, the palette the
// screen shows and the fonts.
#include "scene/assets/scene_resources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/toolkit.h"
#include "platform/surface8.h"
#include "scene/assets/embedded.h"
#include "support/headless_display.h"
#include "text/font.h"

namespace {

class SceneResources : public testing::Test {
  protected:
    static void SetUpTestSuite() { testing_support::LoadScene(); }
};

const Surface8& PixelsOf(IDirectDrawSurface7* surface) {
    return surface->Pixels();
}

TEST_F(SceneResources, BlocksLieOneAfterAnotherInTheirFixedOrder) {
    const std::span<const std::uint8_t> blocks[] = {
        LogoPcx, ScrollText, BarsPcx, DimFontPcx, LitFontPcx, ScrollFontPcx, TitleFontTable, ScrollFontTable};
    for (std::size_t i = 0; i + 1 < std::size(blocks); ++i) {
        EXPECT_FALSE(blocks[i].empty()) << "block " << i;
        EXPECT_EQ(blocks[i].data() + blocks[i].size(), blocks[i + 1].data()) << "block " << i;
    }
    EXPECT_EQ(TitleFontTable.size(), 808u);
    EXPECT_EQ(ScrollFontTable.size(), 808u);
}

TEST_F(SceneResources, SurfacesHaveTheirSizesWithRowsWithoutGaps) {
    struct Expected {
        const char* name;
        IDirectDrawSurface7* surface;
        int width;
        int height;
    };
    const Expected surfaces[] = {
        {"LogoSurface", Resources.LogoSurface, 320, 200},
        {"BarsSurface", Resources.BarsSurface, 320, 200},
        {"ListPanel", Resources.ListPanel, 260, 200},
        {"BarStrips[0]", Resources.BarStrips[0], 320, 22},
        {"BarStrips[1]", Resources.BarStrips[1], 320, 22},
        {"BarStrips[2]", Resources.BarStrips[2], 320, 22},
        {"BarStrips[3]", Resources.BarStrips[3], 320, 22},
        {"DimFontSurface", Resources.DimFontSurface, 320, 200},
        {"LitFontSurface", Resources.LitFontSurface, 320, 200},
        {"ScrollFontSurface", Resources.ScrollFontSurface, 320, 200},
    };
    for (const Expected& e : surfaces) {
        SCOPED_TRACE(e.name);
        ASSERT_NE(e.surface, nullptr);
        EXPECT_EQ(PixelsOf(e.surface).width, e.width);
        EXPECT_EQ(PixelsOf(e.surface).height, e.height);
        EXPECT_EQ(PixelsOf(e.surface).pitch, e.width);
    }
}

TEST_F(SceneResources, MainPaletteHoldsTheColoursTheSceneDrawsWith) {
    struct Colour {
        int index;
        int red;
        int green;
        int blue;
    };
    // Ramps are checked at both ends; the lit font's reds and the greys in between are named exactly.
    const Colour listed[] = {
        {0, 0, 0, 0},        {7, 170, 170, 170},  {8, 85, 85, 85},      {15, 255, 255, 255},
        {18, 211, 211, 211}, {21, 171, 171, 171}, {24, 127, 127, 127},  {32, 255, 0, 0},
        {34, 227, 0, 0},     {40, 155, 0, 0},     {46, 79, 0, 0},       {47, 64, 0, 0},
        {64, 252, 252, 216}, {79, 64, 64, 0},     {96, 0, 255, 0},      {111, 4, 64, 0},
        {144, 0, 0, 255},    {159, 0, 0, 64},     {255, 255, 255, 255},
    };
    for (const Colour& c : listed) {
        SCOPED_TRACE("entry " + std::to_string(c.index));
        EXPECT_EQ(Resources.MainPalette[c.index].peRed, c.red);
        EXPECT_EQ(Resources.MainPalette[c.index].peGreen, c.green);
        EXPECT_EQ(Resources.MainPalette[c.index].peBlue, c.blue);
    }
    for (int i = 0; i < 256; ++i) EXPECT_EQ(Resources.MainPalette[i].peFlags, PC_NOCOLLAPSE) << "entry " << i;
}

TEST_F(SceneResources, TheScreenShowsMainPalette) {
    std::vector<PALETTEENTRY> shown;
    headless::SetFrameSink(
        [&](const PresentedFrame& frame) { shown.assign(frame.palette, frame.palette + 256); });
    FlipScreen();
    headless::SetFrameSink(nullptr);
    ASSERT_EQ(shown.size(), 256u);
    EXPECT_EQ(std::memcmp(shown.data(), Resources.MainPalette, sizeof Resources.MainPalette), 0);
}

// Every picture's stream, decoded at the height its header gives, must end exactly where its palette
// begins: the palette read there is the logo's (entry 0, the colour key, may differ). A stream that the
// decoder misread would land it anywhere else.
TEST_F(SceneResources, EveryPictureDecodesUpToItsPalette) {
    struct Whole {
        const char* name;
        std::span<const std::uint8_t> picture;
        int height;
    };
    const Whole pictures[] = {{"logo", LogoPcx, 200},
                              {"bars", BarsPcx, 200},
                              {"dim font", DimFontPcx, 200},
                              {"lit font", LitFontPcx, 200},
                              {"scroll font", ScrollFontPcx, 256}};
    IDirectDrawSurface7* target = CreateOffscreenSurface(320, 256, DDSCAPS_SYSTEMMEMORY, 0);
    for (const Whole& w : pictures) {
        SCOPED_TRACE(w.name);
        ASSERT_GT(w.picture.size(), 128u + 769u);
        PALETTEENTRY palette[256] = {};
        DecodePcx(w.picture, 320, w.height, palette, target);
        EXPECT_EQ(std::memcmp(palette + 1, Resources.MainPalette + 1, 255 * sizeof(PALETTEENTRY)), 0);
        // The marker and 768 palette bytes close every file.
        EXPECT_EQ(w.picture[w.picture.size() - 769], 12);
    }
    target->Release();
}

TEST_F(SceneResources, ScrollFontSurfaceHoldsTheTopTwoHundredRowsOfItsPicture) {
    IDirectDrawSurface7* whole = CreateOffscreenSurface(320, 256, DDSCAPS_SYSTEMMEMORY, 0);
    DecodePcx(ScrollFontPcx, 320, 256, nullptr, whole);
    const Surface8& full = PixelsOf(whole);
    const Surface8& kept = PixelsOf(Resources.ScrollFontSurface);
    int ink = 0;
    for (int y = 0; y < 200; ++y) {
        ASSERT_EQ(std::memcmp(full.Row(y), kept.Row(y), 320), 0) << "row " << y;
        for (int x = 0; x < 320; ++x) ink += kept.Row(y)[x] != 0;
    }
    EXPECT_GT(ink, 1000) << "the big font's glyphs are missing";
    whole->Release();
}

TEST_F(SceneResources, FontsAreLoadedFromTheirTableImages) {
    EXPECT_EQ(std::memcmp(&Fonts.TitleFont, TitleFontTable.data(), sizeof Fonts.TitleFont), 0);
    EXPECT_EQ(std::memcmp(&Fonts.ScrollFont, ScrollFontTable.data(), sizeof Fonts.ScrollFont), 0);
    EXPECT_EQ(Fonts.TitleFont.Height, 13);
    EXPECT_EQ(Fonts.ScrollFont.Height, 32);
    EXPECT_EQ(Fonts.ScrollFont.Spacing, 0);
}

// Each band is one palette index per row: brightest in its two middle rows, darkest at its edges. (The sine
// bars cut them into their strips.)
TEST_F(SceneResources, TheBarsPictureHoldsFourBands) {
    constexpr int kBase[4] = {64, 96, 144, 32};  // yellow, green, blue, red
    constexpr int kShade[22] = {15, 14, 12, 11, 9, 7, 6, 4, 3, 1, 0, 0, 1, 3, 4, 6, 7, 9, 11, 12, 14, 15};
    const Surface8& bars = PixelsOf(Resources.BarsSurface);
    for (int band = 0; band < 4; ++band)
        for (int row = 0; row < 22; ++row) {
            SCOPED_TRACE("band " + std::to_string(band) + " row " + std::to_string(row));
            const std::vector<std::uint8_t> expected(320,
                                                     static_cast<std::uint8_t>(kBase[band] + kShade[row]));
            EXPECT_EQ(std::vector<std::uint8_t>(bars.Row(22 * band + row), bars.Row(22 * band + row) + 320),
                      expected);
        }
    // Below the bands: index 255, which a picture can only carry as runs.
    for (int y = 88; y < 200; ++y)
        EXPECT_EQ(std::vector<std::uint8_t>(bars.Row(y), bars.Row(y) + 320),
                  std::vector<std::uint8_t>(320, 255))
            << "row " << y;
}

}  // namespace
