// Owns the checks of the five committed pictures: their headers, the encoding habits the program's
// decoder trusts, the palette entries the scene draws with, and the layout each surface's reader
// relies on (bar rows, glyph cells, the logo's box).
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "content_files.h"

namespace {

using content::ParsedPcx;
using content::Rgb;

// A missing file reads as empty and so comes back with the single fault file too short.
ParsedPcx Load(const char* name) {
    return content::ParsePcx(content::ReadBytes(content::DataDir() / name));
}

// ---- headers and encoding -------------------------------------------------------------------

struct HeaderCase {
    const char* file;
    int ymax;
    int dpi;
    int paletteInfo;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.file;
}

class Picture : public ::testing::TestWithParam<HeaderCase> {};

// Compares fixed PCX header fields at their byte offsets; every picture spans columns 0..319, and
// only ymax, resolution and palette info vary.
TEST_P(Picture, HeaderIsAPlain256ColourPcx) {
    const HeaderCase& c = GetParam();
    const auto bytes = content::ReadBytes(content::DataDir() / c.file);
    // More than header, marker and palette together, so there is room for at least one stream
    // byte.
    ASSERT_GT(bytes.size(), 128u + 769u);
    EXPECT_EQ(bytes[0], 10) << "manufacturer";
    EXPECT_EQ(bytes[1], 5) << "version";
    EXPECT_EQ(bytes[2], 1) << "encoding";
    EXPECT_EQ(bytes[3], 8) << "bits per pixel";
    EXPECT_EQ(content::Word(bytes, 4), 0);
    EXPECT_EQ(content::Word(bytes, 6), 0);
    EXPECT_EQ(content::Word(bytes, 8), 319);
    EXPECT_EQ(content::Word(bytes, 10), c.ymax);
    // A case dpi of 72 expects 72 in both resolution words; any other value expects 320 and 200.
    EXPECT_EQ(content::Word(bytes, 12), c.dpi == 72 ? 72 : 320);
    EXPECT_EQ(content::Word(bytes, 14), c.dpi == 72 ? 72 : 200);
    EXPECT_EQ(bytes[65], 1) << "planes";
    // ParsePcx decodes with the window's width and never reads this field, so the two must agree
    // for rows to line up.
    EXPECT_EQ(content::Word(bytes, 66), 320) << "bytes per line";
    EXPECT_EQ(content::Word(bytes, 68), c.paletteInfo);
}

TEST_P(Picture, StreamKeepsEveryRunRuleAndEndsInThePalette) {
    const ParsedPcx p = Load(GetParam().file);
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, GetParam().ymax + 1);
    // Each fault becomes its own failure, so one run lists every broken rule in the file.
    for (const std::string& fault : p.faults) ADD_FAILURE() << fault;
}

TEST_P(Picture, CarriesTheLogosColours) {
    const ParsedPcx logo = Load("logo.pcx");
    // Also runs for logo.pcx against itself, where it holds by construction.
    const ParsedPcx p = Load(GetParam().file);
    // Entry 0 is the colour key and never shown, so only 1..255 must agree.
    for (int i = 1; i < 256; ++i) EXPECT_EQ(p.palette[i], logo.palette[i]) << "entry " << i;
}

INSTANTIATE_TEST_SUITE_P(AllFive, Picture,
                         ::testing::Values(HeaderCase{"logo.pcx", 199, 320, 0},
                                           HeaderCase{"bars.pcx", 199, 320, 0},
                                           HeaderCase{"dimfont.pcx", 199, 72, 1},
                                           HeaderCase{"litfont.pcx", 199, 320, 0},
                                           HeaderCase{"scrollfont.pcx", 255, 320, 0}),
                         [](const auto& p) {
                             std::string name = p.param.file;
                             // Suffixes are the file name up to its first dot, such as scrollfont.
                             return name.substr(0, name.find('.'));
                         });

// The rule checks above are only worth something if the checker notices a broken stream, so it
// is tried on tiny 4x2 pictures with one fault each.
std::vector<std::uint8_t> TinyPcx(const std::vector<std::uint8_t>& stream, bool marker = true) {
    // All other header bytes stay zero, so the window is columns 0..3 and rows 0..1, eight pixels,
    // and the palette is all zeros.
    std::vector<std::uint8_t> file(128 + stream.size() + (marker ? 1 : 0) + 768, 0);
    file[0] = 10;
    file[1] = 5;
    file[2] = 1;
    file[3] = 8;
    file[8] = 3;   // xmax
    file[10] = 1;  // ymax
    for (std::size_t i = 0; i < stream.size(); ++i) file[128 + i] = stream[i];
    if (marker) file[128 + stream.size()] = 12;
    return file;
}

struct StreamCase {
    const char* name;
    std::vector<std::uint8_t> file;
    const char* fault;  // nullptr when the stream is fine
};

TEST(PcxChecker, FlagsEachBrokenHabit) {
    // Traced on the 4x2 picture: clean gives four 7s, then 1, 2, the run 0xC1 200 (how 200 must be
    // written) and 3, eight in all; 0xC6 puts six pixels into a four-wide row; 0xC0 adds none; in
    // the bare case 200 is read as eight 2s after the 1, so nine pixels come out and the marker
    // check lands on the 3; the last stream is complete but is followed straight by palette zeros.
    const StreamCase cases[] = {
        {"clean", TinyPcx({0xC4, 7, 1, 2, 0xC1, 200, 3}), nullptr},
        {"run across a row end", TinyPcx({0xC6, 7, 0xC2, 7}), "crosses a row end"},
        {"run of count 0", TinyPcx({0xC0, 9, 0xC4, 7, 0xC4, 7}), "count 0"},
        {"bare value 200 read as a run", TinyPcx({1, 200, 2, 3, 0xC4, 7}), "width x height"},
        {"no marker", TinyPcx({0xC4, 7, 0xC4, 7}, false), "marker"},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedPcx p = content::ParsePcx(c.file);
        if (c.fault == nullptr) {
            EXPECT_TRUE(p.faults.empty());
            continue;
        }
        bool found = false;
        // A substring is enough, so each case names only a fragment of the expected message, and
        // other faults alongside it do not matter.
        for (const std::string& f : p.faults) found |= f.find(c.fault) != std::string::npos;
        EXPECT_TRUE(found);
    }
}

// ---- palette --------------------------------------------------------------------------------

struct Entry {
    int index;
    Rgb colour;
};

TEST(MainPalette, HoldsEveryEntryTheSceneDrawsWith) {
    const ParsedPcx logo = Load("logo.pcx");
    // Spot values; the ramps at 32, 64, 96 and 144 are checked more fully in the next test.
    const Entry fixed[] = {
        {0, {0, 0, 0}},        {7, {170, 170, 170}},  {8, {85, 85, 85}},      {15, {255, 255, 255}},
        {18, {211, 211, 211}}, {21, {171, 171, 171}}, {24, {127, 127, 127}},  {32, {255, 0, 0}},
        {34, {227, 0, 0}},     {40, {155, 0, 0}},     {46, {79, 0, 0}},       {47, {64, 0, 0}},
        {64, {252, 252, 216}}, {79, {64, 64, 0}},     {96, {0, 255, 0}},      {111, {4, 64, 0}},
        {144, {0, 0, 255}},    {159, {0, 0, 64}},     {255, {255, 255, 255}},
    };
    for (const Entry& e : fixed) EXPECT_EQ(logo.palette[e.index], e.colour) << "entry " << e.index;
}

TEST(MainPalette, BarRampsRunFromBrightToDarkInTheirOwnHue) {
    const ParsedPcx logo = Load("logo.pcx");
    auto brightness = [](const Rgb& c) { return c.r + c.g + c.b; };
    // Each ramp is 16 entries from base to base + 15; comparing i with i + 1 for i up to base + 14
    // covers every neighbouring pair.
    for (int base : {32, 64, 96, 144}) {
        for (int i = base; i < base + 15; ++i) {
            EXPECT_GT(brightness(logo.palette[i]), brightness(logo.palette[i + 1])) << "entry " << i;
        }
    }
    for (int i = 32; i < 48; ++i) EXPECT_EQ(logo.palette[i].g + logo.palette[i].b, 0) << "red entry " << i;
    for (int i = 144; i < 160; ++i) EXPECT_EQ(logo.palette[i].r + logo.palette[i].g, 0) << "blue entry " << i;
    // Yellow entries only need equal red and green; blue is left free.
    for (int i = 64; i < 80; ++i) EXPECT_EQ(logo.palette[i].r, logo.palette[i].g) << "yellow entry " << i;
}

// ---- the bars -------------------------------------------------------------------------------

TEST(BarsPicture, EveryRowIsOneIndexOfItsBandsProfile) {
    const auto bytes = content::ReadBytes(content::DataDir() / "bars.pcx");
    EXPECT_EQ(bytes.size(), 3297u);
    const ParsedPcx p = content::ParsePcx(bytes);
    ASSERT_EQ(p.height, 200);
    constexpr int kBase[4] = {64, 96, 144, 32};
    // Offsets into a ramp, where 0 is the brightest entry and 15 the darkest, so each 22-row band
    // is lit in the middle and dark at its edges.
    constexpr int kProfile[22] = {15, 14, 12, 11, 9, 7, 6, 4, 3, 1, 0, 0, 1, 3, 4, 6, 7, 9, 11, 12, 14, 15};
    for (int y = 0; y < 200; ++y) {
        // Four bands of 22 rows cover rows 0..87; row 30 is band 1, base 96, profile[8] = 3, so
        // index 99; every later row is 255.
        const int want = y < 88 ? kBase[y / 22] + kProfile[y % 22] : 255;
        int wrong = 0;
        for (int x = 0; x < 320; ++x) wrong += p.At(x, y) != want;
        EXPECT_EQ(wrong, 0) << "row " << y << " should be index " << want;
    }
}

// ---- the logo -------------------------------------------------------------------------------

TEST(LogoPicture, LetteringStaysInsideItsBox) {
    const ParsedPcx p = Load("logo.pcx");
    ASSERT_EQ(p.height, 200);
    int inked = 0, outside = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            // Index 0 is the background; any other value counts as ink.
            if (p.At(x, y) == 0) continue;
            ++inked;
            if (y < 3 || y > 54 || x < 5 || x > 317) ++outside;
        }
    }
    EXPECT_EQ(outside, 0) << "ink outside rows 3..54, columns 5..317";
    EXPECT_GT(inked, 4000) << "the lettering should fill a good part of the box";
}

// ---- the small font -------------------------------------------------------------------------

struct SmallFontCase {
    const char* file;
    std::set<int> inks;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SmallFontCase& c, std::ostream* os) {
    *os << c.file;
}

class SmallFont : public ::testing::TestWithParam<SmallFontCase> {};

TEST_P(SmallFont, GlyphsKeepToTheirCellsAndInks) {
    const ParsedPcx p = Load(GetParam().file);
    ASSERT_EQ(p.height, 200);
    int stray = 0, wrongInk = 0;
    // 35 cells of 8 columns reach column 279, which is why x >= 280 counts as stray.
    int perGlyph[35] = {};
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const int v = p.At(x, y);
            if (v == 0) continue;
            // Ink is checked against the case's indices even when it is also stray.
            if (!GetParam().inks.contains(v)) ++wrongInk;
            // Ink only in rows 1..13, never in a cell's first column, never past the last cell.
            if (y < 1 || y > 13 || x >= 280 || x % 8 == 0) {
                ++stray;
                continue;
            }
            // x / 8 names the cell: column 65 falls in cell 8, the i.
            ++perGlyph[x / 8];
        }
    }
    EXPECT_EQ(stray, 0);
    EXPECT_EQ(wrongInk, 0);
    for (int k = 0; k < 35; ++k) EXPECT_GT(perGlyph[k], 8) << "glyph " << k << " is (nearly) empty";
}

TEST_P(SmallFont, NarrowIKeepsClearOfItsShorterAdvance) {
    // i is drawn from columns 65..70 only; its first drawn column is the gap before it.
    const ParsedPcx p = Load(GetParam().file);
    for (int y = 1; y <= 13; ++y) {
        for (int x = 64; x < 72; ++x) {
            // Columns 64, 65 and 71 must be empty: 65 is the gap, and 71 lies past the i's six
            // columns.
            if (x >= 66 && x <= 70) continue;
            EXPECT_EQ(p.At(x, y), 0) << "column " << x << " row " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DimAndLit, SmallFont,
                         ::testing::Values(SmallFontCase{"dimfont.pcx", {15, 7, 8}},
                                           SmallFontCase{"litfont.pcx", {34, 40, 46}}),
                         [](const auto& p) { return std::string(p.index == 0 ? "Dim" : "Lit"); });

TEST(SmallFont, LitGlyphsAreTheDimShapesInReds) {
    const ParsedPcx dim = Load("dimfont.pcx");
    const ParsedPcx lit = Load("litfont.pcx");
    // An equal pixel count lets one index walk both pictures.
    ASSERT_EQ(dim.pixels.size(), lit.pixels.size());
    // Dim inks 15, 7 and 8 become 34, 40 and 46; other indices, background 0 among them, map to
    // themselves.
    const auto red = [](int v) { return v == 15 ? 34 : v == 7 ? 40 : v == 8 ? 46 : v; };
    int differ = 0;
    for (std::size_t i = 0; i < dim.pixels.size(); ++i) differ += red(dim.pixels[i]) != lit.pixels[i];
    EXPECT_EQ(differ, 0);
}

// ---- the big font ---------------------------------------------------------------------------

struct Cell {
    const char* name;
    int left, top, width;
    bool inked;  // false for cells that hold nothing the program can show
};

// Left, top and width agree with the first 45 records of kScroll in the font table test; each
// glyph cell is 32 rows tall.
constexpr Cell kCells[] = {
    {"a", 2, 3, 34, true},          {"b", 37, 3, 34, true},          {"c", 72, 3, 34, true},
    {"d", 107, 3, 34, true},        {"e", 142, 3, 34, true},         {"f", 177, 3, 34, true},
    {"g", 212, 3, 34, true},        {"h", 247, 3, 34, true},         {"i", 282, 3, 34, true},
    {"j", 2, 38, 34, true},         {"k", 37, 38, 34, true},         {"l", 72, 38, 34, true},
    {"m", 107, 38, 34, true},       {"n", 142, 38, 34, true},        {"o", 177, 38, 34, true},
    {"p", 212, 38, 34, true},       {"q", 247, 38, 34, true},        {"r", 282, 38, 34, true},
    {"s", 2, 73, 34, true},         {"t", 37, 73, 34, true},         {"u", 72, 73, 34, true},
    {"v", 107, 73, 34, true},       {"w", 142, 73, 34, true},        {"x", 177, 73, 34, true},
    {"y", 212, 73, 34, true},       {"z", 247, 73, 34, true},        {"0", 282, 73, 34, true},
    {"1", 2, 108, 34, true},        {"2", 36, 108, 34, true},        {"3", 72, 108, 34, true},
    {"4", 107, 108, 34, true},      {"5", 142, 108, 34, true},       {"6", 177, 108, 34, true},
    {"7", 212, 108, 34, true},      {"8", 247, 108, 34, true},       {"9", 282, 108, 34, true},
    {"stop", 291, 144, 16, true},   {"comma", 251, 144, 22, true},   {"colon", 117, 144, 15, true},
    {"bang", 46, 143, 16, true},    {"query", 3, 143, 33, true},     {"quote", 106, 178, 34, false},
    {"space", 143, 178, 34, false}, {"cell43", 191, 178, 34, false}, {"cell44", 231, 178, 34, false},
};

TEST(ScrollFontPicture, EveryGlyphLiesInsideItsCellWithAClearColumnEachSide) {
    const ParsedPcx p = Load("scrollfont.pcx");
    ASSERT_EQ(p.height, 256);
    // Only the first 200 rows reach the program's surface.
    int stray = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            if (p.At(x, y) == 0) continue;
            bool inside = false;
            for (const Cell& c : kCells) {
                // Strict bounds leave each cell's first and last columns clear: for a, at left 2
                // and width 34, ink may sit in columns 3..34 and rows 3..34.
                inside |= x > c.left && x < c.left + c.width - 1 && y >= c.top && y < c.top + 32;
            }
            stray += !inside;
        }
    }
    EXPECT_EQ(stray, 0) << "ink outside the glyph cells or in a cell's first or last column";
    for (const Cell& c : kCells) {
        // Cells marked not inked are still covered by the stray check above but need no minimum
        // amount of ink.
        if (!c.inked) continue;
        int ink = 0;
        for (int y = c.top; y < c.top + 32; ++y) {
            // Counting spans the whole cell, edge columns included, though the check above already
            // keeps those clear.
            for (int x = c.left; x < c.left + c.width; ++x) ink += p.At(x, y) != 0;
        }
        EXPECT_GT(ink, 40) << c.name << " is (nearly) empty";
    }
}

TEST(ScrollFontPicture, InkIsGrey) {
    const ParsedPcx p = Load("scrollfont.pcx");
    // Collects each non-zero index used in rows 0..199, the same rows the glyph test covers.
    std::set<int> used;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            if (p.At(x, y) != 0) used.insert(p.At(x, y));
        }
    }
    for (int v : used) {
        const Rgb& c = p.palette[v];
        // Grey means all three channels are equal; the level itself is free.
        EXPECT_TRUE(c.r == c.g && c.g == c.b) << "index " << v << " is not a grey";
    }
}

}  // namespace
