// Owns the check of the two 808-byte font tables: every record the scroller and the title list
// look glyphs up in, read straight from the committed bytes.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

#include "content_files.h"

namespace {

// One 16-byte glyph record as the file stores it: four little-endian 32-bit values in this order,
// with the left and top of the glyph's cell in the font picture first.
struct Record {
    int left, top, inUse, width;
};

// Records by glyph index: a..z, 1..9, 0, . , : ! ? quotation mark, space, then the unused ones.
constexpr std::array<Record, 50> kTitle = {{
    {0, 1, 1, 9},   {8, 1, 1, 9},   {16, 1, 1, 9},  {24, 1, 1, 9},  {32, 1, 1, 9},  {40, 1, 1, 9},
    {48, 1, 1, 9},  {56, 1, 1, 9},  {65, 1, 1, 6},  {72, 1, 1, 9},  {80, 1, 1, 9},  {88, 1, 1, 9},
    {96, 1, 1, 9},  {104, 1, 1, 9}, {112, 1, 1, 9}, {120, 1, 1, 9}, {128, 1, 1, 9}, {136, 1, 1, 9},
    {144, 1, 1, 9}, {152, 1, 1, 9}, {160, 1, 1, 9}, {168, 1, 1, 9}, {176, 1, 1, 9}, {184, 1, 1, 9},
    {192, 1, 1, 9}, {200, 1, 1, 9}, {208, 1, 1, 9}, {216, 1, 1, 9}, {224, 1, 1, 9}, {232, 1, 1, 9},
    {240, 1, 1, 9}, {248, 1, 1, 9}, {256, 1, 1, 9}, {264, 1, 1, 9}, {272, 1, 1, 9}, {281, 1, 1, 9},
    {281, 1, 1, 9}, {281, 1, 1, 9}, {281, 1, 1, 9}, {281, 1, 1, 9}, {0, 0, 0, 9},   {0, 0, 0, 0},
    {0, 0, 0, 0},   {0, 0, 0, 0},   {0, 0, 0, 0},   {0, 0, 0, 0},   {0, 0, 0, 0},   {0, 0, 0, 0},
    {0, 0, 0, 0},   {0, 0, 0, 0},
}};

// Lefts run 2, 37, 72 and so on and tops 3, 38, 73, 108, the same cells kCells lists in the
// picture test; the punctuation from row 143 down sits irregularly.
constexpr std::array<Record, 50> kScroll = {{
    {2, 3, 1, 34},     {37, 3, 1, 34},    {72, 3, 1, 34},    {107, 3, 1, 34},   {142, 3, 1, 34},
    {177, 3, 1, 34},   {212, 3, 1, 34},   {247, 3, 1, 34},   {282, 3, 1, 34},   {2, 38, 1, 34},
    {37, 38, 1, 34},   {72, 38, 1, 34},   {107, 38, 1, 34},  {142, 38, 1, 34},  {177, 38, 1, 34},
    {212, 38, 1, 34},  {247, 38, 1, 34},  {282, 38, 1, 34},  {2, 73, 1, 34},    {37, 73, 1, 34},
    {72, 73, 1, 34},   {107, 73, 1, 34},  {142, 73, 1, 34},  {177, 73, 1, 34},  {212, 73, 1, 34},
    {247, 73, 1, 34},  {2, 108, 1, 34},   {36, 108, 1, 34},  {72, 108, 1, 34},  {107, 108, 1, 34},
    {142, 108, 1, 34}, {177, 108, 1, 34}, {212, 108, 1, 34}, {247, 108, 1, 34}, {282, 108, 1, 34},
    {282, 73, 1, 34},  {291, 144, 1, 16}, {251, 144, 1, 22}, {117, 144, 1, 15}, {46, 143, 1, 16},
    {3, 143, 1, 33},   {106, 178, 1, 34}, {143, 178, 1, 34}, {191, 178, 1, 34}, {231, 178, 1, 34},
    {0, 0, 0, 34},     {0, 0, 0, 0},      {0, 0, 0, 0},      {0, 0, 0, 0},      {0, 0, 0, 0},
}};

// One parameter: the file, the height its first value must hold, and the 50 records expected after
// it.
struct TableCase {
    const char* file;
    int height;
    const std::array<Record, 50>* records;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TableCase& c, std::ostream* os) {
    *os << c.file;
}

// Empty fixture that only carries the TableCase parameter.
class FontTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(FontTable, HoldsEveryRecordLittleEndian) {
    const TableCase& c = GetParam();
    const auto bytes = content::ReadBytes(content::DataDir() / c.file);
    // 8 header bytes (height, then spacing) plus 50 records of 16 bytes give exactly 808.
    ASSERT_EQ(bytes.size(), 808u);
    EXPECT_EQ(content::Int32(bytes, 0), c.height);
    EXPECT_EQ(content::Int32(bytes, 4), 0) << "spacing";
    for (std::size_t i = 0; i < 50; ++i) {
        SCOPED_TRACE("glyph " + std::to_string(i));
        // records points at a namespace-level constexpr array, so it stays valid for every
        // parameterised run.
        const Record& want = (*c.records)[i];
        // Record i starts at 8 + 16 * i; glyph 49 starts at 792 and ends the file at 808.
        const std::size_t at = 8 + 16 * i;
        EXPECT_EQ(content::Int32(bytes, at), want.left);
        EXPECT_EQ(content::Int32(bytes, at + 4), want.top);
        EXPECT_EQ(content::Int32(bytes, at + 8), want.inUse);
        EXPECT_EQ(content::Int32(bytes, at + 12), want.width);
    }
}

// Suffixes come from the height: 13 names the case Title and any other value Scroll, so the two
// heights must stay distinct.
INSTANTIATE_TEST_SUITE_P(BothFonts, FontTable,
                         ::testing::Values(TableCase{"titlefont.bin", 13, &kTitle},
                                           TableCase{"scrollfont.bin", 32, &kScroll}),
                         [](const auto& p) { return p.param.height == 13 ? "Title" : "Scroll"; });

}  // namespace
