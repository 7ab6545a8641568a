// Owns the logo picture: chrome lettering on the first row, gold on the second, a small credit
// beside it. Letters are drawn at half size as string art and doubled with Scale2x; every colour
// comes from the shader below, so editing a letter never means touching a palette index.
#include "logo.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "mask.h"
#include "palette.h"

namespace {

template <std::size_t Rows>
struct Letter {
    char ch;
    std::array<std::string_view, Rows> rows;
};

// clang-format off
// The title, 14 rows at half size: square upper-left corners, rounded upper-right, a tail on l and t.
constexpr Letter<14> kTitleLetters[] = {
    {'l', {"####....",
           "####....",
           "####....",
           "####....",
           "####....",
           "####....",
           "####....",
           "####....",
           "####....",
           "####....",
           "####....",
           "#####...",
           ".#######",
           "..######"}},
    {'u', {"####..........####",
           "####..........####",
           "####..........####",
           "####..........####",
           "####..........####",
           "####..........####",
           "####..........####",
           "####..........####",
           "####..........####",
           "####..........####",
           "####..........####",
           "#####.........####",
           ".#################",
           "..################"}},
    {'m', {"########################..",
           "#########################.",
           "##########################",
           "####.......####.......####",
           "####.......####.......####",
           "####.......####.......####",
           "####.......####.......####",
           "####.......####.......####",
           "####.......####.......####",
           "####.......####.......####",
           "####.......####.......####",
           "####.......####.......####",
           "####.......####.......####",
           "####.......####.......####"}},
    {'e', {"..##############..",
           ".################.",
           "##################",
           "####..........####",
           "####..........####",
           "####..........####",
           "##################",
           "##################",
           "####..............",
           "####..............",
           "####..............",
           "##################",
           ".#################",
           "..################"}},
    {'t', {"...####........",
           "...####........",
           "...####........",
           "###############",
           "###############",
           "###############",
           "...####........",
           "...####........",
           "...####........",
           "...####........",
           "...####........",
           "...#####.......",
           "....###########",
           ".....##########"}},
    {'r', {"#############..",
           "##############.",
           "###############",
           "####.......####",
           "####...........",
           "####...........",
           "####...........",
           "####...........",
           "####...........",
           "####...........",
           "####...........",
           "####...........",
           "####...........",
           "####..........."}},
    {'a', {"..##############..",
           ".################.",
           "##################",
           "..............####",
           "..............####",
           "..################",
           ".#################",
           "##################",
           "####..........####",
           "####..........####",
           "####..........####",
           "##################",
           ".#################",
           "..################"}},
};

// The second row, 8 rows at half size, in the same square-and-round manner.
constexpr Letter<8> kSubtitleLetters[] = {
    {'m', {"###########.",
           "############",
           "##...##...##",
           "##...##...##",
           "##...##...##",
           "##...##...##",
           "##...##...##",
           "##...##...##"}},
    {'u', {"##.....##",
           "##.....##",
           "##.....##",
           "##.....##",
           "##.....##",
           "##.....##",
           "#########",
           ".########"}},
    {'s', {".########",
           "#########",
           "##.......",
           "########.",
           ".########",
           ".......##",
           "#########",
           "########."}},
    {'i', {"##",
           "..",
           "##",
           "##",
           "##",
           "##",
           "##",
           "##"}},
    {'c', {".########",
           "#########",
           "##.......",
           "##.......",
           "##.......",
           "##.......",
           "#########",
           ".########"}},
    {'d', {"########.",
           "#########",
           "##.....##",
           "##.....##",
           "##.....##",
           "##.....##",
           "#########",
           "########."}},
    {'k', {"##....###",
           "##...###.",
           "##..###..",
           "######...",
           "######...",
           "##..###..",
           "##...###.",
           "##....###"}},
};

// Tiny capitals for the credit, drawn at full size.
constexpr Letter<5> kTinyLetters[] = {
    {'a', {".#.", "#.#", "###", "#.#", "#.#"}},
    {'b', {"##.", "#.#", "##.", "#.#", "##."}},
    {'c', {".##", "#..", "#..", "#..", ".##"}},
    {'e', {"###", "#..", "##.", "#..", "###"}},
    {'h', {"#.#", "#.#", "###", "#.#", "#.#"}},
    {'l', {"#..", "#..", "#..", "#..", "###"}},
    {'m', {"#...#", "##.##", "#.#.#", "#...#", "#...#"}},
    {'r', {"##.", "#.#", "##.", "#.#", "#.#"}},
    {'t', {"###", ".#.", ".#.", ".#.", ".#."}},
    {'u', {"#.#", "#.#", "#.#", "#.#", "###"}},
    {'w', {"#...#", "#...#", "#.#.#", "##.##", "#...#"}},
    {'y', {"#.#", "#.#", ".#.", ".#.", ".#."}},
};
// clang-format on

template <std::size_t Rows>
const Letter<Rows>* Find(std::span<const Letter<Rows>> set, char ch) {
    for (const Letter<Rows>& l : set) {
        if (l.ch == ch) return &l;
    }
    return nullptr;
}

// Lays a word out as one shape: letters `gap` pixels apart, a space `space` pixels wide.
template <std::size_t Rows>
Mask Typeset(std::span<const Letter<Rows>> set, std::string_view text, bool doubled, int gap, int space) {
    std::vector<Mask> shapes;
    std::vector<int> xs;
    int pen = 0;
    for (char ch : text) {
        if (ch == ' ') {
            pen += space;
            continue;
        }
        const Letter<Rows>* letter = Find(set, ch);
        if (letter == nullptr) continue;
        Mask shape = MaskFromArt(letter->rows);
        if (doubled) shape = Scale2x(shape);
        if (!shapes.empty()) pen += gap;
        xs.push_back(pen);
        pen += shape.width;
        shapes.push_back(std::move(shape));
    }
    Mask out(pen, static_cast<int>(Rows) * (doubled ? 2 : 1));
    for (std::size_t i = 0; i < shapes.size(); ++i) Stamp(out, shapes[i], xs[i], 0);
    return out;
}

struct Metal {
    std::uint8_t face;
    int faceCount;
    std::uint8_t light;
    std::uint8_t dark;
    int edgeCount;
    std::uint8_t outline;
    std::uint8_t shadow;
};

std::uint8_t Along(std::uint8_t base, int count, int y, int height) {
    return static_cast<std::uint8_t>(base + (y * (count - 1) + (height - 1) / 2) / (height - 1));
}

// Paints a shape at (ox, oy): the metal gradient by height, a two-pixel bevel that catches the
// light on the upper-left edges and loses it on the lower-right ones, a dark outline so the letters
// stay crisp over the moving bars, and a drop shadow.
void PaintMetal(Canvas& c, const Mask& m, int ox, int oy, const Metal& metal) {
    const Mask outlined = Outlined(m);
    for (int y = -1; y <= m.height + 2; ++y) {
        for (int x = -1; x <= m.width + 2; ++x) {
            const int px = ox + x, py = oy + y;
            if (m.On(x, y)) {
                const int lit = LitEdgeDepth(m, x, y, 2);
                const int shaded = ShadedEdgeDepth(m, x, y, 2);
                std::uint8_t index = Along(metal.face, metal.faceCount, y, m.height);
                if (lit != 0 && (shaded == 0 || lit <= shaded)) {
                    index = Along(metal.light, metal.edgeCount, y, m.height);
                } else if (shaded != 0) {
                    index = Along(metal.dark, metal.edgeCount, y, m.height);
                }
                c.Put(px, py, index);
            } else if (outlined.On(x + 1, y + 1)) {
                c.Put(px, py, metal.outline);
            } else if (outlined.On(x - 1, y - 1)) {
                c.Put(px, py, metal.shadow);
            }
        }
    }
}

// A four-pointed glint where the light catches an edge: the old trick that sells the chrome.
void PaintGlint(Canvas& c, int x, int y) {
    constexpr std::uint8_t kArm[4] = {kWhite, kWhite, kGreyRamp + 3, kGreyRamp + 8};
    for (int d = 3; d >= 0; --d) {
        c.Put(x - d, y, kArm[d]);
        c.Put(x + d, y, kArm[d]);
        c.Put(x, y - d, kArm[d]);
        c.Put(x, y + d, kArm[d]);
    }
    c.Put(x - 1, y - 1, kGreyRamp + 4);
    c.Put(x + 1, y - 1, kGreyRamp + 4);
    c.Put(x - 1, y + 1, kGreyRamp + 4);
    c.Put(x + 1, y + 1, kGreyRamp + 4);
}

// Tiny letters sit on a dark plate one pixel around them: at this size a drop shadow alone is lost
// when a pale bar swings behind the credit.
void PaintTiny(Canvas& c, const Mask& m, int ox, int oy, std::uint8_t ink, std::uint8_t plate) {
    for (int y = -1; y <= m.height; ++y) {
        for (int x = -1; x <= m.width; ++x) {
            if (m.On(x, y)) {
                c.Put(ox + x, oy + y, ink);
            } else if (TouchesInk(m, x, y)) {
                c.Put(ox + x, oy + y, plate);
            }
        }
    }
}

}  // namespace

Canvas DrawLogo() {
    Canvas c(320, 200);
    const Metal chrome{kChromeFace, 32, kChromeLight, kChromeDark, 16, kSteelRamp + 13, kSteelRamp + 15};
    const Metal gold{kGoldFace, 16, kGoldLight, kGoldDark, 8, kSteelRamp + 13, kSteelRamp + 15};

    const Mask title = Typeset<14>(kTitleLetters, "lumetra", true, 8, 0);
    const int titleLeft = (320 - title.width) / 2;
    PaintMetal(c, title, titleLeft, 4, chrome);
    PaintGlint(c, titleLeft + 2, 6);                 // the top of the l
    PaintGlint(c, titleLeft + title.width - 5, 29);  // the foot of the a

    const Mask subtitle = Typeset<8>(kSubtitleLetters, "music disk", true, 4, 12);
    const Mask creditTop = Typeset<5>(kTinyLetters, "by the", false, 1, 3);
    const Mask creditBottom = Typeset<5>(kTinyLetters, "lumetra crew", false, 1, 3);
    const int blockWidth = subtitle.width + 10 + creditBottom.width;
    const int left = (320 - blockWidth) / 2;
    PaintMetal(c, subtitle, left, 36, gold);
    const int creditLeft = left + subtitle.width + 10;
    PaintTiny(c, creditTop, creditLeft, 39, kSteelRamp + 1, kSteelRamp + 15);
    PaintTiny(c, creditBottom, creditLeft, 46, kSteelRamp + 1, kSteelRamp + 15);
    return c;
}
