// Owns the check of the hand-written scroll text against everything the scroller relies on: its
// length and end marker, its line breaks, its characters, and that every 40-byte line it loads
// is wider than the screen but no wider than forty glyphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "content_files.h"

namespace {

std::string Text() {
    const auto bytes = content::ReadBytes(content::DataDir() / "scroll.txt");
    return {bytes.begin(), bytes.end()};
}

// Pen advance of a byte in the big font; bytes without a glyph take no room.
int Advance(char ch) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == ' ' || ch == '"') return 34;
    switch (ch) {
        case '.':
            return 16;
        case ',':
            return 22;
        case ':':
            return 15;
        case '!':
            return 16;
        case '?':
            return 33;
        default:
            return 0;
    }
}

TEST(ScrollText, IsExactlyAsLongAsTheScrollerExpectsWithOneEndMarker) {
    const std::string t = Text();
    ASSERT_EQ(t.size(), 5509u);
    EXPECT_EQ(std::count(t.begin(), t.end(), '#'), 1);
    EXPECT_EQ(t.find('#'), 5500u);
    EXPECT_EQ(t.substr(5480, 20), std::string(20, ' ')) << "the last chunk before the marker is blank";
    EXPECT_EQ(t.find('\0'), std::string::npos);
}

TEST(ScrollText, LinesEndInCarriageReturnLineFeedOnly) {
    const std::string t = Text();
    int pairs = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\r') {
            ASSERT_LT(i + 1, t.size()) << "carriage return at the very end";
            EXPECT_EQ(t[i + 1], '\n') << "lone carriage return at " << i;
            ++pairs;
        } else if (t[i] == '\n') {
            EXPECT_TRUE(i > 0 && t[i - 1] == '\r') << "lone line feed at " << i;
        }
    }
    EXPECT_EQ(pairs, 51);
}

TEST(ScrollText, UsesOnlyTheAgreedCharactersInTheAgreedNumbers) {
    const std::string t = Text();
    std::map<char, int> counted;
    int other = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char ch = t[i];
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == ' ' || ch == '.' ||
                           ch == ',' || ch == ':' || ch == '!' || ch == '?' || ch == '\r' || ch == '\n';
        if (plain) continue;
        if (ch == '"' || ch == '\'' || ch == '(' || ch == ')' || ch == '-' || ch == 'I' || ch == '#') {
            ++counted[ch];
        } else {
            ADD_FAILURE() << "unexpected byte " << static_cast<int>(static_cast<unsigned char>(ch)) << " at "
                          << i;
            ++other;
        }
    }
    EXPECT_EQ(counted['"'], 4);
    EXPECT_EQ(counted['\''], 3);
    EXPECT_EQ(counted['('], 5);
    EXPECT_EQ(counted[')'], 5);
    EXPECT_EQ(counted['-'], 2);
    EXPECT_EQ(counted['I'], 3);
    EXPECT_EQ(other, 0);
}

TEST(ScrollText, EveryShownChunkIsWiderThanTheScreenAndAtMostFortyGlyphs) {
    const std::string t = Text();
    ASSERT_EQ(t.size(), 5509u);
    for (std::size_t k = 0; k <= 136; ++k) {
        int width = 0;
        for (std::size_t i = 40 * k; i < 40 * k + 40; ++i) width += Advance(t[i]);
        EXPECT_GE(width, 1116) << "chunk " << k << ": \"" << t.substr(40 * k, 40) << "\"";
        EXPECT_LE(width, 1360) << "chunk " << k;
    }
}

// The row shows only bytes with a glyph, so a skipped byte between two spaces leaves a double gap and a
// line break between two words runs them together. Quotation marks draw blank, like spaces.
TEST(ScrollText, ReadsOnTheRowWithOneGapBetweenWords) {
    const std::string t = Text().substr(0, 5480);
    std::string shown;
    std::vector<std::size_t> at;  // where each shown byte stands in the text
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (Advance(t[i]) == 0) continue;
        shown.push_back(t[i]);
        at.push_back(i);
    }
    const auto blank = [](char ch) { return ch == ' ' || ch == '"'; };
    for (std::size_t i = 1; i < shown.size(); ++i) {
        const std::string around = t.substr(at[i - 1] > 12 ? at[i - 1] - 12 : 0, 26);
        EXPECT_FALSE(blank(shown[i - 1]) && blank(shown[i])) << "double gap at " << at[i] << ": " << around;
        EXPECT_FALSE(blank(shown[i - 1]) && std::string(".,:!?").find(shown[i]) != std::string::npos)
            << "gap before punctuation at " << at[i] << ": " << around;
        const bool brokenBetween = t.find('\r', at[i - 1]) < at[i];
        EXPECT_FALSE(brokenBetween && !blank(shown[i - 1]) && !blank(shown[i]))
            << "line break with no gap at " << at[i] << ": " << around;
    }
}

TEST(ScrollText, NamesEveryTrack) {
    // A title may be broken across a line end, which reads as a space.
    std::string words;
    for (char ch : Text()) {
        if (ch == '\r' || ch == '\n') ch = ' ';
        if (ch == ' ' && !words.empty() && words.back() == ' ') continue;
        words.push_back(ch);
    }
    for (const char* title :
         {"goldenglow 74", "birds go home", "cloudhall", "silver harbour", "tango orchard", "comets passing",
          "low skyline", "a paper kite in windy sky", "bells of brass", "echoes of my past"}) {
        EXPECT_NE(words.find(title), std::string::npos) << title;
    }
}

}  // namespace
