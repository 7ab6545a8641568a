// Owns the font metric tables. The small font sits on an 8-column grid; the big font on a 35-pixel
// grid whose punctuation row is packed by hand, so those records are written out one by one.
#include "tables.h"

namespace {

FontMetrics BuildTitle() {
    FontMetrics m;
    m.height = 13;
    m.spacing = 0;
    // a..z and 1..9: one 8-column cell each, plus the empty first column of the next cell.
    for (int k = 0; k < 35; ++k) m.glyphs[static_cast<std::size_t>(k)] = {8 * k, 1, 1, 9};
    m.glyphs[8] = {65, 1, 1, 6};  // i is narrow
    // 0 and . , : ! point at empty columns past the last glyph: a blank of one letter's width,
    // which is how titles spell their gaps.
    for (int k = 35; k <= 39; ++k) m.glyphs[static_cast<std::size_t>(k)] = {281, 1, 1, 9};
    m.glyphs[40] = {0, 0, 0, 9};
    return m;
}

FontMetrics BuildScroll() {
    FontMetrics m;
    m.height = 32;
    m.spacing = 0;
    auto set = [&](int k, int left, int top, int width) {
        m.glyphs[static_cast<std::size_t>(k)] = {left, top, 1, width};
    };
    constexpr int kRows[] = {3, 38, 73, 108};
    for (int k = 0; k < 26; ++k) set(k, 2 + 35 * (k % 9), kRows[k / 9], 34);  // a..z
    set(35, 282, 73, 34);                                                     // 0 ends the s..z row
    for (int k = 26; k < 35; ++k) set(k, 2 + 35 * (k - 26), 108, 34);         // 1..9
    set(27, 36, 108, 34);                                                     // 2 sits a column left
    set(36, 291, 144, 16);                                                    // .
    set(37, 251, 144, 22);                                                    // ,
    set(38, 117, 144, 15);                                                    // :
    set(39, 46, 143, 16);                                                     // !
    set(40, 3, 143, 33);                                                      // ?
    set(41, 106, 178, 34);                                                    // quotation mark
    set(42, 143, 178, 34);                                                    // space
    set(43, 191, 178, 34);
    set(44, 231, 178, 34);
    m.glyphs[45] = {0, 0, 0, 34};
    return m;
}

void PutInt(std::vector<std::uint8_t>& out, int value) {
    const auto u = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>((u >> shift) & 0xff));
}

}  // namespace

const FontMetrics& TitleFontMetrics() {
    static const FontMetrics m = BuildTitle();
    return m;
}

const FontMetrics& ScrollFontMetrics() {
    static const FontMetrics m = BuildScroll();
    return m;
}

std::vector<std::uint8_t> EncodeFontTable(const FontMetrics& metrics) {
    std::vector<std::uint8_t> out;
    out.reserve(808);
    PutInt(out, metrics.height);
    PutInt(out, metrics.spacing);
    for (const GlyphRecord& g : metrics.glyphs) {
        PutInt(out, g.left);
        PutInt(out, g.top);
        PutInt(out, g.inUse);
        PutInt(out, g.width);
    }
    return out;
}
