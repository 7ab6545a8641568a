// Pins the surface toolkit's pixel rules: what fills, keyed and opaque copies, locks and pixel writes do at
// and beyond the edges of clipped and unclipped surfaces.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/headless_display.h"

using testing_support::Paint;
using testing_support::Pixels;

namespace {

// The screen size that the back buffer is painted at and read back at. Pixels returns its rows
// packed at this width.
constexpr int kW = 320;
constexpr int kH = 240;

struct Fixture {
    IDirectDrawSurface7* panel;   // 260x200, no clip list, like the list panel
    IDirectDrawSurface7* sprite;  // 32x32 source: value 1 + column, with index 0 on its diagonal
    IDirectDrawSurface7* zeros;   // 32x32 of index 0
    IDirectDrawSurface7* tall;    // 320x200 source
};

// A fresh run with its own surfaces, painted for each test: the surfaces of a run end with it.
Fixture Make() {
    testing_support::StartHeadlessDisplay();
    const Fixture f{CreateOffscreenSurface(260, 200, DDSCAPS_SYSTEMMEMORY, 0),
                    CreateOffscreenSurface(32, 32, DDSCAPS_SYSTEMMEMORY, 0),
                    CreateOffscreenSurface(32, 32, DDSCAPS_SYSTEMMEMORY, 0),
                    CreateOffscreenSurface(320, 200, DDSCAPS_SYSTEMMEMORY, 0)};
    // Every destination starts at 200, a value no source holds: the sprite tops out at 32, tall at
    // 100 and zeros at 0. So any 200 read back means the pixel was left alone.
    Paint(Display.BackBuffer, kW, kH, [](int, int) { return 200; });
    Paint(f.panel, 260, 200, [](int, int) { return 200; });
    // Column x holds 1 + x, so a copied pixel shows which source column it came from. For example,
    // source (6, 3) is 7. The 0s on the diagonal show where a keyed copy skips.
    Paint(f.sprite, 32, 32, [](int x, int y) { return x == y ? 0 : 1 + x; });
    Paint(f.zeros, 32, 32, [](int, int) { return 0; });
    // The values run 1..100 and repeat every 100 columns.
    Paint(f.tall, 320, 200, [](int x, int) { return 1 + x % 100; });
    return f;
}

struct Case {
    std::string name;
    std::function<void(const Fixture&)> draw;
    // When false, the destination is Display.BackBuffer at kW by kH. When true, it is the 260 by
    // 200 panel.
    bool onPanel;  // which destination to look at
    // Expected value at (x, y) of the destination after the draw; 200 where it is left alone.
    std::function<int(int x, int y)> expected;
};

int Untouched(int, int) {
    return 200;
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class ToolkitRules : public ::testing::TestWithParam<Case> {};

// Each case gets a fresh run and freshly painted surfaces, so no draw can see another case's
// pixels.
TEST_P(ToolkitRules, DrawsExactlyTheExpectedPixels) {
    const Case& c = GetParam();
    const Fixture f = Make();
    c.draw(f);
    // Pixels gives rows packed at the surface width, so y * w + x addresses them whatever pitch
    // the surface really has.
    const int w = c.onPanel ? 260 : kW;
    const int h = c.onPanel ? 200 : kH;
    const auto pixels = Pixels(c.onPanel ? f.panel : Display.BackBuffer, w, h);
    int wrong = 0;
    // Reporting stops after five mismatches, so a badly wrong case names a few pixels rather than
    // thousands.
    for (int y = 0; y < h && wrong < 5; ++y)
        for (int x = 0; x < w && wrong < 5; ++x) {
            const int got = pixels[static_cast<std::size_t>(y * w + x)];
            if (got != c.expected(x, y)) {
                ADD_FAILURE() << c.name << ": pixel (" << x << ", " << y << ") is " << got << ", expected "
                              << c.expected(x, y);
                ++wrong;
            }
        }
}

// FillRect and the copies take left, top, right and bottom, with right and bottom exclusive. The
// back buffer cuts a rectangle to the screen. On the panel, which has no clip list, any rectangle
// reaching past an edge draws nothing at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolkitRules,
    ::testing::Values(
        Case{"fill with right left of left",
             [](const Fixture&) { FillRect(0, 0, -4, 240, 0, Display.BackBuffer); }, false, Untouched},
        Case{"fill starting past the right edge",
             [](const Fixture&) { FillRect(324, 0, 320, 240, 0, Display.BackBuffer); }, false, Untouched},
        Case{"fill reaching past the screen is clipped",
             [](const Fixture&) { FillRect(-5, 230, 10, 250, 7, Display.BackBuffer); }, false,
             [](int x, int y) { return x < 10 && y >= 230 ? 7 : 200; }},
        Case{"fill of the whole screen",
             [](const Fixture&) { FillRect(0, 0, 320, 240, 0, Display.BackBuffer); }, false,
             [](int, int) { return 0; }},
        Case{"fill past an unclipped surface's edge draws nothing",
             [](const Fixture& f) { FillRect(250, 0, 261, 10, 9, f.panel); }, true, Untouched},
        Case{"fill inside an unclipped surface",
             [](const Fixture& f) { FillRect(250, 190, 260, 200, 9, f.panel); }, true,
             [](int x, int y) { return x >= 250 && y >= 190 ? 9 : 200; }},
        Case{"keyed copy of index 0 leaves the destination alone",
             [](const Fixture& f) { BlitKeyed(f.zeros, Display.BackBuffer, 0, 0, 32, 32, 10, 10, 42, 42); },
             false, Untouched},
        Case{"opaque copy of index 0 writes it",
             [](const Fixture& f) { BlitOpaque(f.zeros, Display.BackBuffer, 0, 0, 32, 32, 10, 10, 42, 42); },
             false, [](int x, int y) { return x >= 10 && x < 42 && y >= 10 && y < 42 ? 0 : 200; }},
        Case{"keyed copy skips only the key",
             [](const Fixture& f) { BlitKeyed(f.sprite, Display.BackBuffer, 0, 0, 32, 32, 10, 20, 42, 52); },
             false,
             [](int x, int y) {
                 if (x < 10 || x >= 42 || y < 20 || y >= 52) return 200;
                 // Destination (15, 25) is source (5, 5), which is on the diagonal and keyed out,
                 // so it stays 200. Destination (16, 25) is source (6, 5), which gives 7.
                 return x - 10 == y - 20 ? 200 : 1 + (x - 10);
             }},
        Case{"copy at left -10 shows source columns 10..31 at 0..21",
             [](const Fixture& f) { BlitOpaque(f.sprite, Display.BackBuffer, 0, 0, 32, 32, -10, 0, 22, 32); },
             false,
             [](int x, int y) {
                 if (x >= 22 || y >= 32) return 200;
                 // Destination column 0 reads source column 10, giving 11, except on row 10, where
                 // the diagonal gives 0.
                 return x + 10 == y ? 0 : 1 + x + 10;
             }},
        Case{
            "copy at left 300 shows source columns 0..19 at 300..319",
            [](const Fixture& f) { BlitOpaque(f.sprite, Display.BackBuffer, 0, 0, 32, 32, 300, 0, 332, 32); },
            false,
            [](int x, int y) {
                if (x < 300 || y >= 32) return 200;
                // Only the 20 columns that fit are written: source columns 0..19 at 300..319.
                return x - 300 == y ? 0 : 1 + x - 300;
            }},
        Case{
            "copy cut at the bottom row of the screen",
            [](const Fixture& f) { BlitOpaque(f.sprite, Display.BackBuffer, 0, 0, 32, 32, 0, 230, 32, 262); },
            false,
            [](int x, int y) {
                if (x >= 32 || y < 230) return 200;
                // Screen rows 230..239 take source rows 0..9, and the rest of the copy is cut.
                return x == y - 230 ? 0 : 1 + x;
            }},
        Case{"copy one column past an unclipped surface draws nothing",
             [](const Fixture& f) { BlitOpaque(f.sprite, f.panel, 0, 0, 32, 32, 229, 0, 261, 32); }, true,
             Untouched},
        Case{"copy one row past an unclipped surface draws nothing",
             [](const Fixture& f) { BlitOpaque(f.sprite, f.panel, 0, 0, 32, 32, 0, 169, 32, 201); }, true,
             Untouched},
        Case{"copy touching an unclipped surface's corner",
             [](const Fixture& f) { BlitOpaque(f.sprite, f.panel, 0, 0, 32, 32, 228, 168, 260, 200); }, true,
             [](int x, int y) {
                 if (x < 228 || y < 168) return 200;
                 // A right edge of 260 and a bottom edge of 200 equal the panel's size and are
                 // still inside it. One more column or row, as in the two cases above, refuses the
                 // whole copy.
                 return x - 228 == y - 168 ? 0 : 1 + x - 228;
             }},
        Case{
            "source past the last row draws nothing, even into the screen",
            [](const Fixture& f) { BlitOpaque(f.tall, Display.BackBuffer, 0, 190, 320, 201, 0, 0, 320, 11); },
            false, Untouched},
        Case{"source starting left of its surface draws nothing",
             [](const Fixture& f) { BlitKeyed(f.sprite, Display.BackBuffer, -1, 0, 31, 32, 0, 0, 32, 32); },
             false, Untouched},
        Case{"empty source rectangle draws nothing",
             [](const Fixture& f) { BlitOpaque(f.sprite, Display.BackBuffer, 5, 0, 5, 32, 0, 0, 0, 32); },
             false, Untouched},
        Case{"pixel writes outside the screen are dropped",
             [](const Fixture&) {
                 // The valid range is 0..319 by 0..239, so 320 and 240 are each one past the last
                 // pixel.
                 PutPixel(Display.BackBuffer, 320, 0, 5);
                 PutPixel(Display.BackBuffer, 0, 240, 5);
                 PutPixel(Display.BackBuffer, -1, 5, 5);
                 PutPixel(Display.BackBuffer, 5, -1, 5);
             },
             false, Untouched},
        Case{"pixel write at the bottom-right corner",
             [](const Fixture&) { PutPixel(Display.BackBuffer, 319, 239, 5); }, false,
             [](int x, int y) { return x == 319 && y == 239 ? 5 : 200; }}),
    [](const ::testing::TestParamInfo<Case>& param) {
        // Test names may hold only letters, digits and underscores. For example, "copy at left
        // -10" becomes "copy_at_left__10".
        std::string name = param.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(Toolkit, LockOfNoSurfaceLeavesThePitchAlone) {
    Make();
    LONG pitch = 1234;
    // With no surface there is nothing to lock, and the caller's pitch is not written.
    EXPECT_EQ(LockSurface(nullptr, &pitch), nullptr);
    EXPECT_EQ(pitch, 1234);
}

TEST(Toolkit, OffscreenRowsHaveNoGapButTheScreenMayHaveOne) {
    const Fixture f = Make();
    LONG pitch = 0;
    ASSERT_NE(LockSurface(f.panel, &pitch), nullptr);
    UnlockSurface(f.panel);
    // Offscreen rows are exactly the surface width, 260, with no padding.
    EXPECT_EQ(pitch, 260);
    // The flip chain is padded, so a writer that assumes 320 would land on the wrong row.
    ASSERT_NE(LockSurface(Display.BackBuffer, &pitch), nullptr);
    UnlockSurface(Display.BackBuffer);
    EXPECT_GT(pitch, 320);
    // Pixel (3, 1) packs to index 320 + 3 whatever the pitch. The next check holds only if
    // PutPixel stepped down one real pitch.
    PutPixel(Display.BackBuffer, 3, 1, 77);
    const auto pixels = Pixels(Display.BackBuffer, kW, kH);
    EXPECT_EQ(pixels[320 + 3], 77);
    EXPECT_EQ(pixels[3 + (pitch - 320)], 200);
}

// Every operation takes a missing surface, on either side, as nothing to draw.
TEST(Toolkit, NothingIsDrawnWithoutASurface) {
    const Fixture f = Make();
    // Each call passes a missing surface on one side and a real one on the other. Comparing whole
    // surfaces afterwards shows that nothing reached the real side either.
    FillRect(0, 0, 10, 10, 1, nullptr);
    BlitKeyed(nullptr, Display.BackBuffer, 0, 0, 1, 1, 0, 0, 1, 1);
    BlitOpaque(nullptr, f.panel, 0, 0, 1, 1, 0, 0, 1, 1);
    BlitKeyed(f.sprite, nullptr, 0, 0, 1, 1, 0, 0, 1, 1);
    BlitOpaque(f.sprite, nullptr, 0, 0, 1, 1, 0, 0, 1, 1);
    PutPixel(nullptr, 0, 0, 1);
    // Unlocking no surface must return without effect.
    UnlockSurface(nullptr);
    EXPECT_EQ(Pixels(Display.BackBuffer, kW, kH), std::vector<std::uint8_t>(kW * kH, 200));
    EXPECT_EQ(Pixels(f.panel, 260, 200), std::vector<std::uint8_t>(260 * 200, 200));
}

// A clip list that cannot be given leaves the surface with the one it had.
TEST(Toolkit, AClipListRefusedLeavesTheSurfaceAsItWas) {
    const Fixture f = Make();
    const RECT left{0, 0, 100, 200};
    // The clip list keeps only the panel's left 100 columns, and later refusals are checked
    // against it.
    IDirectDrawClipper* kept = AttachClipper(f.panel, 1, &left);
    ASSERT_NE(kept, nullptr);
    // Refused in turn: no surface, a negative rectangle count, and no rectangles.
    EXPECT_EQ(AttachClipper(nullptr, 1, &left), nullptr);
    EXPECT_EQ(AttachClipper(f.panel, -1, &left), nullptr);
    EXPECT_EQ(AttachClipper(f.panel, 1, nullptr), nullptr);
    ShutdownDisplay();
    EXPECT_EQ(AttachClipper(f.panel, 1, &left), nullptr) << "no DirectDraw, no clipper";
    // The fill spans the whole panel width on rows 10..19, so where it stops shows which clip list
    // is in force.
    FillRect(-10, 10, 300, 20, 3, f.panel);
    const auto pixels = Pixels(f.panel, 260, 200);
    EXPECT_EQ(pixels[15 * 260 + 99], 3);
    EXPECT_EQ(pixels[15 * 260 + 100], 200) << "still cut to the first clip list";
    // The test holds the clipper it was given, so it detaches it from the panel before releasing
    // it.
    f.panel->SetClipper(nullptr);
    kept->Release();
}

TEST(Toolkit, ClipListIsTheUnionOfItsRectangles) {
    const Fixture f = Make();
    const RECT halves[] = {{0, 0, 100, 200}, {160, 0, 260, 200}};
    IDirectDrawClipper* clipper = AttachClipper(f.panel, 2, halves);
    ASSERT_NE(clipper, nullptr);
    // The fill covers every column, but only the two halves may take it: columns 0..99 and
    // 160..259 get 3, and 100..159 keep 200.
    FillRect(-10, 10, 300, 20, 3, f.panel);
    const auto pixels = Pixels(f.panel, 260, 200);
    for (int x : {0, 99, 160, 259}) EXPECT_EQ(pixels[15 * 260 + x], 3) << x;
    for (int x : {100, 159}) EXPECT_EQ(pixels[15 * 260 + x], 200) << x;
    // Row 9 is above the fill's top of 10, so it stays 200 even inside a clip rectangle.
    EXPECT_EQ(pixels[9 * 260 + 0], 200);
    f.panel->SetClipper(nullptr);
    clipper->Release();
}

}  // namespace
