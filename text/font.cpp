// Owns bitmap text: the character set, the two fonts, and measuring and drawing strings glyph by glyph.
#include "text/font.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "display/toolkit.h"

// Defined constexpr so the lookup table below is built from the same text at compile time.
constexpr char FontCharset[44] = "abcdefghijklmnopqrstuvwxyz1234567890.,:!?\" ";

namespace {

constexpr int kCharsetLength = 43;
constexpr int kGlyphCount = 50;

// Every character of every string is looked up, so the set is turned into a table once, at compile time.
constexpr std::array<std::int8_t, 256> MakeGlyphIndex() {
    std::array<std::int8_t, 256> index{};
    index.fill(-1);
    for (int i = 0; i < kCharsetLength; ++i)
        index[static_cast<unsigned char>(FontCharset[i])] = static_cast<std::int8_t>(i);
    return index;
}

constexpr std::array<std::int8_t, 256> kGlyphIndex = MakeGlyphIndex();

}  // namespace

FontsState Fonts;

void ResetTextState() {
    Fonts = FontsState{};
}

int GlyphIndex(char character) {
    return kGlyphIndex[static_cast<unsigned char>(character)];
}

void FontTable::InitFontTable() {
    *this = FontTable{};
}

void FontTable::LoadFontTable(std::span<const std::uint8_t> image) {
    std::memcpy(this, image.data(), std::min(image.size(), sizeof *this));
}

int FontTable::MeasureText(const char* text) const {
    int width = 0;
    for (const char* c = text; *c; ++c) {
        const int glyph = GlyphIndex(*c);
        if (glyph >= 0) width += Glyphs[glyph].Width;
    }
    return width;
}

void FontTable::DrawGlyph(IDirectDrawSurface7* source, IDirectDrawSurface7* destination, int glyph, int x,
                          int y) const {
    if (glyph < 0 || glyph >= kGlyphCount) return;
    const GlyphRect& g = Glyphs[glyph];
    // Edges are the blit's business: the back buffer clips, every other surface refuses what does not fit.
    BlitKeyed(source, destination, g.Left, g.Top, g.Left + g.Width, g.Top + Height, x, y, x + g.Width,
              y + Height);
}

void FontTable::DrawText(IDirectDrawSurface7* source, IDirectDrawSurface7* destination, const char* text,
                         int x, int y) const {
    int pen = 0;
    for (const char* c = text; *c; ++c) {
        const int glyph = GlyphIndex(*c);
        if (glyph < 0) continue;
        DrawGlyph(source, destination, glyph, x + pen, y);
        pen += Spacing + Glyphs[glyph].Width;
    }
}
