// Owns the small font: the title lettering in its dim (white) and lit (red) pictures.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "canvas.h"

// One glyph: 13 rows of 7 columns of string art, '#' for ink. Row 0 is the top of the tallest
// letters, row 9 the baseline, rows 10..12 the descenders; the shader adds the shading and the
// shadow, so only the shape is drawn here.
struct SmallGlyph {
    char ch;
    std::array<std::string_view, 13> rows;
};

struct SmallFontInks {
    std::uint8_t face;    // the lit faces of strokes
    std::uint8_t shade;   // the sides turned away from the light
    std::uint8_t shadow;  // the cast shadow to the lower right
};

// The small-font shapes, a..z then 1..9 in picture order.
std::span<const SmallGlyph> SmallGlyphs();

// Paints the small font in the given inks on a 320x200 picture.
Canvas DrawSmallFont(const SmallFontInks& inks);

// Paints one glyph with its top-left ink cell at (x, y); the credit lines reuse the shapes.
void PaintSmallGlyph(Canvas& c, const SmallGlyph& glyph, int x, int y, const SmallFontInks& inks,
                     int clipRight, int clipBottom);
