// Owns MainPalette. The bar and font entries are fixed by what the scene draws; the metal ramps
// are tuned for the logo and the big font.
#include "palette.h"

#include <initializer_list>

namespace {

struct Key {
    int at;  // position along the ramp
    Rgb colour;
};

// Linear blend between key colours, in integers so every build writes the same bytes.
void Ramp(Palette& p, int first, int count, std::initializer_list<Key> keys) {
    const Key* a = keys.begin();
    for (int i = 0; i < count; ++i) {
        while (a + 2 < keys.end() && i > (a + 1)->at) ++a;
        const Key* b = (a + 1 < keys.end()) ? a + 1 : a;
        const int span = b->at - a->at;
        auto mix = [&](int x, int y) {
            if (span == 0) return static_cast<std::uint8_t>(x);
            const int num = x * (b->at - i) + y * (i - a->at);
            return static_cast<std::uint8_t>((num + span / 2) / span);
        };
        p[static_cast<std::size_t>(first + i)] = {
            mix(a->colour.r, b->colour.r), mix(a->colour.g, b->colour.g), mix(a->colour.b, b->colour.b)};
    }
}

// Written out rather than blended: the lit font's reds (34, 40, 46) and the stars' greys (18, 21,
// 24) must land on exact values.
constexpr std::uint8_t kReds[16] = {255, 241, 227, 215, 203, 191, 179, 167,
                                    155, 142, 130, 117, 105, 92,  79,  64};
constexpr std::uint8_t kGreys[16] = {255, 233, 211, 197, 184, 171, 156, 141,
                                     127, 112, 97,  82,  67,  52,  37,  22};

Palette Build() {
    Palette p{};
    // The classic text-mode sixteen; 7, 8 and 15 shade the small font.
    constexpr Rgb kText[16] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                               {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                               {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                               {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
    for (int i = 0; i < 16; ++i) p[static_cast<std::size_t>(i)] = kText[i];
    for (int i = 0; i < 16; ++i) {
        p[static_cast<std::size_t>(kGreyRamp + i)] = {kGreys[i], kGreys[i], kGreys[i]};
        p[static_cast<std::size_t>(kRedRamp + i)] = {kReds[i], 0, 0};
    }
    Ramp(p, kSteelRamp, 16,
         {{0, {214, 226, 244}}, {6, {120, 140, 180}}, {12, {34, 40, 74}}, {15, {6, 8, 20}}});
    Ramp(p, kYellowRamp, 16,
         {{0, {252, 252, 216}}, {4, {240, 240, 96}}, {9, {196, 196, 16}}, {15, {64, 64, 0}}});
    Ramp(p, kGreenRamp, 16, {{0, {0, 255, 0}}, {15, {4, 64, 0}}});
    Ramp(p, kBlueRamp, 16, {{0, {0, 0, 255}}, {15, {0, 0, 64}}});

    // Chrome: a pale sky above the horizon line, dark earth just below it, bright again at the foot.
    Ramp(p, kChromeFace, 32,
         {{0, {120, 150, 210}},
          {7, {226, 240, 255}},
          {15, {92, 124, 196}},
          {16, {22, 26, 58}},
          {18, {64, 50, 62}},
          {25, {176, 150, 140}},
          {31, {255, 246, 232}}});
    Ramp(p, kChromeLight, 16,
         {{0, {200, 220, 255}},
          {3, {255, 255, 255}},
          {7, {190, 210, 250}},
          {8, {120, 110, 140}},
          {12, {232, 214, 200}},
          {15, {255, 255, 255}}});
    Ramp(p, kChromeDark, 16,
         {{0, {50, 66, 120}},
          {3, {96, 116, 170}},
          {7, {40, 56, 112}},
          {8, {10, 12, 30}},
          {12, {84, 66, 70}},
          {15, {140, 116, 110}}});

    // Gold for the second row of lettering: the same sky-and-earth idea, warm.
    Ramp(p, kGoldFace, 16,
         {{0, {255, 226, 120}},
          {4, {255, 252, 214}},
          {7, {236, 170, 40}},
          {8, {112, 60, 8}},
          {15, {255, 214, 100}}});
    Ramp(p, kGoldLight, 8,
         {{0, {255, 255, 230}}, {3, {255, 255, 255}}, {4, {220, 170, 90}}, {7, {255, 250, 210}}});
    Ramp(p, kGoldDark, 8, {{0, {150, 90, 10}}, {3, {120, 70, 0}}, {4, {54, 26, 0}}, {7, {150, 96, 20}}});

    Ramp(p, kPurpleRamp, 16, {{0, {240, 200, 255}}, {6, {170, 90, 220}}, {15, {30, 8, 50}}});
    Ramp(p, kCyanRamp, 16, {{0, {220, 255, 255}}, {6, {60, 200, 220}}, {15, {0, 30, 48}}});
    Ramp(p, kEmberRamp, 15, {{0, {255, 240, 180}}, {5, {255, 150, 40}}, {14, {60, 10, 0}}});
    p[kBarsFiller] = {255, 255, 255};
    return p;
}

}  // namespace

const Palette& MainPalette() {
    static const Palette palette = Build();
    return palette;
}
