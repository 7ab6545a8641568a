// Owns the two font metric tables: where each glyph sits in its font picture and how far it advances.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct GlyphRecord {
    int left = 0;
    int top = 0;
    int inUse = 0;
    int width = 0;
};

struct FontMetrics {
    int height = 0;
    int spacing = 0;
    std::array<GlyphRecord, 50> glyphs{};
};

// The character order both tables are indexed by.
inline constexpr char kFontCharset[] = "abcdefghijklmnopqrstuvwxyz1234567890.,:!?\" ";

const FontMetrics& TitleFontMetrics();
const FontMetrics& ScrollFontMetrics();

// 808 bytes: height, spacing, then 50 records of four little-endian 32-bit fields.
std::vector<std::uint8_t> EncodeFontTable(const FontMetrics& metrics);
