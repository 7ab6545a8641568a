// Owns bitmap text: the font table record, the character set, and the two fonts the screen writes with.
#pragma once

#include <cstdint>

#include "platform/ddraw.h"

struct GlyphRect {
    std::int32_t Left;
    std::int32_t Top;
    std::int32_t InUse;
    std::int32_t Width;
};

// Laid out exactly as the embedded 808-byte table images, which are copied over it whole.
class FontTable {
public:
    FontTable();
    void InitFontTable();
    void LoadFontTable(const std::uint8_t* image);
    int MeasureText(const char* text) const;
    void DrawGlyph(IDirectDrawSurface7* source, IDirectDrawSurface7* destination, int glyph, int x, int y) const;
    void DrawText(IDirectDrawSurface7* source, IDirectDrawSurface7* destination, const char* text, int x,
                  int y) const;

    std::int32_t Height;
    std::int32_t Spacing;
    GlyphRect Glyphs[50];
};

inline constexpr int kFontTableBytes = 808;

// a..z, 1..9, 0, then . , : ! ? " and space: a character's glyph index is its place here.
extern const char FontCharset[44];

extern FontTable TitleFont;
extern FontTable ScrollFont;
