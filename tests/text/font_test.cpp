// Owns the bitmap font tests: what a string measures and which pixels drawing it changes.
#include "text/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "display/display.h"
#include "display/toolkit.h"
#include "platform/surface8.h"
#include "scene/assets/embedded.h"
#include "scene/assets/scene_resources.h"
#include "support/headless_display.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
using Screen = std::vector<std::uint8_t>;  // kWidth x kHeight palette indices

Screen Snapshot() {
    const Surface8& back = Display.BackBuffer->Pixels();
    Screen screen;
    for (int y = 0; y < kHeight; ++y) screen.insert(screen.end(), back.Row(y), back.Row(y) + kWidth);
    return screen;
}

Screen Drawn(const FontTable& font, IDirectDrawSurface7* source, const char* text, int x, int y,
             std::uint8_t background = 0) {
    FillRect(0, 0, kWidth, kHeight, background, Display.BackBuffer);
    font.DrawText(source, Display.BackBuffer, text, x, y);
    return Snapshot();
}

int InkCount(const Screen& screen) {
    int ink = 0;
    for (std::uint8_t pixel : screen) ink += pixel != 0;
    return ink;
}

// ---- a hand-made font: every pixel of every glyph says where it came from ----

struct Cell {
    char character;
    int left;
    int width;
    int base;  // pixel (column c, row r) of the cell is base + c + width * r, or 0 where `hole`
    int holeColumn = -1;
    int holeRow = -1;
};

constexpr int kTop = 1;         // row 0 of the picture stays empty: drawing must honour Top
constexpr int kCellHeight = 4;  // the table's Height
const Cell kCells[] = {
    {'a', 0, 3, 1, 1, 1},  // with one transparent pixel
    {'b', 3, 5, 20},
    {'m', 8, 16, 100},
    {'!', 24, 2, 0},  // all transparent
};

std::uint8_t CellPixel(const Cell& cell, int c, int r) {
    if (cell.base == 0 || (c == cell.holeColumn && r == cell.holeRow)) return 0;
    return static_cast<std::uint8_t>(cell.base + c + cell.width * r);
}

class HandMadeFont : public testing::Test {
  protected:
    static void SetUpTestSuite() { testing_support::StartHeadlessDisplay(); }

    void SetUp() override {
        picture_ = CreateOffscreenSurface(64, 8, DDSCAPS_SYSTEMMEMORY, 0);
        FillRect(0, 0, 64, 8, 0, picture_);
        font_.Height = kCellHeight;
        for (const Cell& cell : kCells) {
            font_.Glyphs[GlyphIndex(cell.character)] = GlyphRect{cell.left, kTop, 1, cell.width};
            for (int r = 0; r < kCellHeight; ++r)
                for (int c = 0; c < cell.width; ++c)
                    PutPixel(picture_, cell.left + c, kTop + r, CellPixel(cell, c, r));
        }
    }
    void TearDown() override { picture_->Release(); }

    // What the screen must show: `background`, with the glyphs of `text` placed at the given pens and
    // clipped to the screen, transparent pixels keeping the background.
    static Screen Expected(const std::vector<std::pair<char, int>>& glyphsAtX, int y,
                           std::uint8_t background = 0) {
        Screen screen(kWidth * kHeight, background);
        for (const auto& [character, x] : glyphsAtX) {
            const Cell* cell = nullptr;
            for (const Cell& candidate : kCells)
                if (candidate.character == character) cell = &candidate;
            for (int r = 0; r < kCellHeight; ++r)
                for (int c = 0; c < cell->width; ++c) {
                    const std::uint8_t pixel = CellPixel(*cell, c, r);
                    const int sx = x + c;
                    const int sy = y + r;
                    if (pixel && sx >= 0 && sx < kWidth && sy >= 0 && sy < kHeight)
                        screen[sy * kWidth + sx] = pixel;
                }
        }
        return screen;
    }

    IDirectDrawSurface7* picture_ = nullptr;
    FontTable font_;
};

TEST_F(HandMadeFont, GlyphsStandSideBySideAndIndexZeroStaysTransparent) {
    EXPECT_EQ(Drawn(font_, picture_, "abm", 100, 50, 9),
              Expected({{'a', 100}, {'b', 103}, {'m', 108}}, 50, 9));
    EXPECT_EQ(font_.MeasureText("abm"), 24);
}

// Characters without a glyph are passed over as if they were not there: no pixel, no pen movement.
TEST_F(HandMadeFont, CharactersOutsideTheSetAreSkipped) {
    struct Case {
        const char* text;
        const char* same;
    };
    const Case cases[] = {
        {"", ""},
        {"ABM\r\n", ""},
        {"aB\r\nb", "ab"},
        {"a'-()\xe9\x80\xff"
         "b",
         "ab"},  // punctuation outside the set, and bytes above 127
        {"\tm\x01"
         "a",
         "ma"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(font_.MeasureText(c.text), font_.MeasureText(c.same));
        EXPECT_EQ(Drawn(font_, picture_, c.text, 40, 30), Drawn(font_, picture_, c.same, 40, 30));
    }
    EXPECT_EQ(InkCount(Drawn(font_, picture_, "ABM\r\n", 40, 30)), 0);
}

// Measuring leaves spacing out; drawing moves the pen by it after every glyph.
TEST_F(HandMadeFont, SpacingWidensTheDrawnTextButNotTheMeasure) {
    for (const int spacing : {0, 3, -1}) {
        SCOPED_TRACE("spacing " + std::to_string(spacing));
        font_.Spacing = spacing;
        EXPECT_EQ(font_.MeasureText("aba"), 11);
        const int x = 60;
        const Screen screen = Drawn(font_, picture_, "aba", x, 20);
        // When glyphs overlap, the later one is drawn over the earlier.
        EXPECT_EQ(screen, Expected({{'a', x}, {'b', x + 3 + spacing}, {'a', x + 8 + 2 * spacing}}, 20));
        // 'a' is inked in its last column: the text ends Spacing x (glyphs - 1) past its measure.
        int right = -1;
        for (int sx = 0; sx < kWidth; ++sx)
            if (screen[21 * kWidth + sx] || screen[22 * kWidth + sx]) right = sx;
        EXPECT_EQ(right, x + font_.MeasureText("aba") + 2 * spacing - 1);
    }
}

TEST_F(HandMadeFont, GlyphsAreClippedAtTheScreenEdges) {
    // From the eleventh column on at the left edge; the first four at the right edge.
    EXPECT_EQ(Drawn(font_, picture_, "m", -10, 100), Expected({{'m', -10}}, 100));
    EXPECT_EQ(Drawn(font_, picture_, "m", 316, 100), Expected({{'m', 316}}, 100));
    const Screen left = Drawn(font_, picture_, "m", -10, 100);
    EXPECT_EQ(left[100 * kWidth + 0], 100 + 10);
    EXPECT_EQ(left[100 * kWidth + 5], 100 + 15);
    EXPECT_EQ(InkCount(left), 6 * kCellHeight);
    const Screen right = Drawn(font_, picture_, "m", 316, 100);
    EXPECT_EQ(right[100 * kWidth + 316], 100);
    EXPECT_EQ(right[100 * kWidth + 319], 103);
    EXPECT_EQ(InkCount(right), 4 * kCellHeight);
    // Text running off the left edge keeps its later glyphs where they belong.
    EXPECT_EQ(Drawn(font_, picture_, "mab", -20, 0), Expected({{'m', -20}, {'a', -4}, {'b', -1}}, 0));
}

TEST_F(HandMadeFont, SurfacesWithoutAClipListRefuseAGlyphThatDoesNotFit) {
    IDirectDrawSurface7* panel = CreateOffscreenSurface(260, 200, DDSCAPS_SYSTEMMEMORY, 0);
    FillRect(0, 0, 260, 200, 0, panel);
    font_.DrawText(picture_, panel, "m", -1, 10);
    font_.DrawText(picture_, panel, "m", 245, 10);
    font_.DrawText(picture_, panel, "m", 10, 197);
    const std::vector<std::uint8_t>& pixels = panel->Pixels().pixels;
    EXPECT_EQ(std::count_if(pixels.begin(), pixels.end(), [](std::uint8_t p) { return p != 0; }), 0);
    font_.DrawText(picture_, panel, "m", 244, 196);  // exactly inside
    EXPECT_EQ(pixels[196 * 260 + 244], 100);
    EXPECT_EQ(pixels[199 * 260 + 259], 100 + 15 + 16 * 3);
    panel->Release();
}

TEST(FontTableRecord, StartsEmptyUntilAnImageIsCopiedOverIt) {
    testing_support::StartHeadlessDisplay();
    FontTable font;
    EXPECT_EQ(font.Height, 10);
    EXPECT_EQ(font.Spacing, 0);
    for (const GlyphRect& g : font.Glyphs) {
        EXPECT_EQ(g.Left, 0);
        EXPECT_EQ(g.Top, 0);
        EXPECT_EQ(g.InUse, 0);
        EXPECT_EQ(g.Width, 0);
    }
    EXPECT_EQ(font.MeasureText("hello world"), 0);
    IDirectDrawSurface7* picture = CreateOffscreenSurface(64, 16, DDSCAPS_SYSTEMMEMORY, 0);
    FillRect(0, 0, 64, 16, 7, picture);
    EXPECT_EQ(InkCount(Drawn(font, picture, "hello world", 10, 10)), 0);

    // The image is the record, byte for byte, little-endian.
    std::uint8_t image[kFontTableBytes] = {};
    const std::int32_t fields[] = {13, -2};
    std::memcpy(image, fields, sizeof fields);
    const std::int32_t b[] = {5, 6, 1, 3};  // glyph 1
    std::memcpy(image + 8 + 16, b, sizeof b);
    image[kFontTableBytes - 1] = 0x7F;  // the last byte of glyph 49's width
    font.LoadFontTable(image);
    EXPECT_EQ(font.Height, 13);
    EXPECT_EQ(font.Spacing, -2);
    EXPECT_EQ(font.Glyphs[1].Left, 5);
    EXPECT_EQ(font.Glyphs[1].Top, 6);
    EXPECT_EQ(font.Glyphs[1].InUse, 1);
    EXPECT_EQ(font.Glyphs[1].Width, 3);
    EXPECT_EQ(font.Glyphs[49].Width, 0x7F000000);
    EXPECT_EQ(font.MeasureText("bb"), 6);

    font.InitFontTable();
    EXPECT_EQ(font.Height, 10);
    EXPECT_EQ(font.Spacing, 0);
    EXPECT_EQ(font.Glyphs[1].Width, 0);
    EXPECT_EQ(font.Glyphs[49].Width, 0);

    // A short image is copied only as far as it goes.
    font.LoadFontTable(std::span<const std::uint8_t>(image, 8));
    EXPECT_EQ(font.Height, 13);
    EXPECT_EQ(font.Spacing, -2);
    EXPECT_EQ(font.Glyphs[1].Width, 0);
    picture->Release();
}

TEST(FontCharsetOrder, GivesEachCharacterItsGlyphIndex) {
    EXPECT_EQ(std::strlen(FontCharset), 43u);
    for (int i = 0; i < 43; ++i) EXPECT_EQ(GlyphIndex(FontCharset[i]), i) << FontCharset[i];
    EXPECT_EQ(GlyphIndex('a'), 0);
    EXPECT_EQ(GlyphIndex('z'), 25);
    EXPECT_EQ(GlyphIndex('1'), 26);
    EXPECT_EQ(GlyphIndex('9'), 34);
    EXPECT_EQ(GlyphIndex('0'), 35);
    EXPECT_EQ(GlyphIndex('.'), 36);
    EXPECT_EQ(GlyphIndex('!'), 39);
    EXPECT_EQ(GlyphIndex('"'), 41);
    EXPECT_EQ(GlyphIndex(' '), 42);
    int inSet = 0;
    for (int c = 0; c < 256; ++c) inSet += GlyphIndex(static_cast<char>(c)) >= 0;
    EXPECT_EQ(inSet, 43);
}

// ---- the program's two fonts ----

class LoadedFonts : public testing::Test {
  protected:
    static void SetUpTestSuite() { testing_support::LoadScene(); }
};

TEST_F(LoadedFonts, MeasureTheirTexts) {
    struct Case {
        const FontTable* font;
        const char* name;
        const char* text;
        int width;
    };
    const Case cases[] = {
        {&Fonts.TitleFont, "title", "ab1", 27},      {&Fonts.ScrollFont, "scroll", "ab1", 102},
        {&Fonts.TitleFont, "title", "i", 6},         {&Fonts.TitleFont, "title", "!", 9},
        {&Fonts.TitleFont, "title", " ", 0},         {&Fonts.TitleFont, "title", "\"", 0},
        {&Fonts.TitleFont, "title", "", 0},          {&Fonts.ScrollFont, "scroll", "", 0},
        {&Fonts.TitleFont, "title", "AB\r\n", 0},    {&Fonts.ScrollFont, "scroll", "AB\r\n", 0},
        {&Fonts.ScrollFont, "scroll", " ", 34},      {&Fonts.ScrollFont, "scroll", "\"", 34},
        {&Fonts.ScrollFont, "scroll", ".,:!?", 102}, {&Fonts.TitleFont, "title", "river!song", 87},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.font->MeasureText(c.text), c.width) << c.name << " \"" << c.text << "\"";
}

// Drawn onto index 0, each glyph's block on screen is exactly its cell of the font picture, and nothing
// outside the blocks changes.
TEST_F(LoadedFonts, DrawEachGlyphFromItsCell) {
    struct Case {
        const char* name;
        const FontTable* font;
        IDirectDrawSurface7** picture;
        const char* text;
        int y;
    };
    const Case cases[] = {
        {"title dim", &Fonts.TitleFont, &Resources.DimFontSurface, "ab1iz9", 8},
        {"title lit", &Fonts.TitleFont, &Resources.LitFontSurface, "ab1iz9", 8},
        {"scroll", &Fonts.ScrollFont, &Resources.ScrollFontSurface, "ab1?,0", 206},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int x = 7;
        const Screen screen = Drawn(*c.font, *c.picture, c.text, x, c.y);
        const Surface8& picture = (*c.picture)->Pixels();
        int pen = 0;
        int inkInCells = 0;
        for (const char* ch = c.text; *ch; ++ch) {
            const GlyphRect& g = c.font->Glyphs[GlyphIndex(*ch)];
            int ink = 0;
            for (int r = 0; r < c.font->Height; ++r)
                for (int col = 0; col < g.Width; ++col) {
                    const std::uint8_t cell = picture.Row(g.Top + r)[g.Left + col];
                    ASSERT_EQ(screen[(c.y + r) * kWidth + x + pen + col], cell)
                        << "'" << *ch << "' column " << col << " row " << r;
                    ink += cell != 0;
                }
            EXPECT_GT(ink, 0) << "'" << *ch << "' has no ink";
            inkInCells += ink;
            pen += g.Width;
        }
        EXPECT_EQ(InkCount(screen), inkInCells);
    }
}

// Glyphs that show nothing still move the pen: the gap between words in titles, and the scroller's
// quotation marks and spaces, whose cells lie below the rows the font picture keeps.
TEST_F(LoadedFonts, BlankGlyphsDrawNothingButAdvance) {
    struct Case {
        const char* name;
        const FontTable* font;
        IDirectDrawSurface7** picture;
        const char* blank;
        int advance;
    };
    const Case cases[] = {
        {"title exclamation mark", &Fonts.TitleFont, &Resources.DimFontSurface, "!", 9},
        {"title zero", &Fonts.TitleFont, &Resources.DimFontSurface, "0", 9},
        {"title space", &Fonts.TitleFont, &Resources.DimFontSurface, " ", 0},
        {"title quotation mark", &Fonts.TitleFont, &Resources.DimFontSurface, "\"", 0},
        {"scroll space", &Fonts.ScrollFont, &Resources.ScrollFontSurface, " ", 34},
        {"scroll quotation mark", &Fonts.ScrollFont, &Resources.ScrollFontSurface, "\"", 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int x = 20;
        const int y = 100;
        EXPECT_EQ(InkCount(Drawn(*c.font, *c.picture, c.blank, x, y)), 0);
        const std::string text = std::string("a") + c.blank + c.blank + "b";
        FillRect(0, 0, kWidth, kHeight, 0, Display.BackBuffer);
        const int b = x + c.font->Glyphs[GlyphIndex('a')].Width + 2 * c.advance;
        c.font->DrawText(*c.picture, Display.BackBuffer, "a", x, y);
        c.font->DrawText(*c.picture, Display.BackBuffer, "b", b, y);
        const Screen apart = Snapshot();
        EXPECT_EQ(Drawn(*c.font, *c.picture, text.c_str(), x, y), apart);
    }
}

}  // namespace
