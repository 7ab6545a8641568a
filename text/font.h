// Owns bitmap text: the font table record, the character set, and the two fonts the screen writes with.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <type_traits>

#include "platform/ddraw.h"

struct GlyphRect {
    std::int32_t Left;
    std::int32_t Top;
    std::int32_t InUse;  // carried by the table images; nothing reads it
    std::int32_t Width;  // also how far the pen moves
};

// Laid out exactly as the embedded 808-byte table images, which are copied over it whole.
class FontTable {
  public:
    // Constant-initialised, so the two fonts are usable before any dynamic initialisation runs.
    constexpr FontTable() = default;
    void InitFontTable();
    // Copies the table image over the whole record; an image shorter than the record is copied only as far
    // as it goes, so a broken build never reads past its block.
    void LoadFontTable(std::span<const std::uint8_t> image);
    int MeasureText(const char* text) const;
    void DrawGlyph(IDirectDrawSurface7* source, IDirectDrawSurface7* destination, int glyph, int x,
                   int y) const;
    void DrawText(IDirectDrawSurface7* source, IDirectDrawSurface7* destination, const char* text, int x,
                  int y) const;

    std::int32_t Height = 10;
    std::int32_t Spacing = 0;
    GlyphRect Glyphs[50] = {};
};

inline constexpr int kFontTableBytes = 808;
static_assert(sizeof(FontTable) == kFontTableBytes);
static_assert(std::is_standard_layout_v<FontTable> && std::is_trivially_copyable_v<FontTable>);
static_assert(std::endian::native == std::endian::little, "the table images are little-endian");

// a..z, 1..9, 0, then . , : ! ? " and space: a character's glyph index is its place here.
extern const char FontCharset[44];

// The glyph index of a character, or -1 when the font has no glyph for it.
int GlyphIndex(char character);

struct FontsState {
    FontTable TitleFont;
    FontTable ScrollFont;
};
extern FontsState Fonts;

// The fonts as a new process has them.
void ResetTextState();
