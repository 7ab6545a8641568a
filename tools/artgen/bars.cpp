// Owns the colour-bar picture. Each band is a vertical profile through one ramp, brightest in its
// two middle rows, so a bar looks like a lit tube.
#include "bars.h"

#include <cstdint>

#include "palette.h"

Canvas DrawBars() {
    constexpr int kBandRows = 22;
    constexpr std::uint8_t kBases[4] = {kYellowRamp, kGreenRamp, kBlueRamp, kRedRamp};
    constexpr std::uint8_t kProfile[kBandRows] = {15, 14, 12, 11, 9, 7, 6, 4,  3,  1,  0,
                                                  0,  1,  3,  4,  6, 7, 9, 11, 12, 14, 15};
    Canvas c(320, 200);
    for (int y = 0; y < c.height; ++y) {
        std::uint8_t index = kBarsFiller;  // below the bands: never shown
        if (y < 4 * kBandRows)
            index = static_cast<std::uint8_t>(kBases[y / kBandRows] + kProfile[y % kBandRows]);
        for (int x = 0; x < c.width; ++x) c.Put(x, y, index);
    }
    return c;
}
