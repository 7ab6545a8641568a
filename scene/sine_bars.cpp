// Owns the four sine bars: their strips, cut once, and their swing, drawn every frame.
#include "scene/sine_bars.h"

#include <cmath>

#include "display/display.h"
#include "display/toolkit.h"
#include "scene/assets/scene_resources.h"

namespace {

constexpr double kSwingRate = 0.003;  // radians per millisecond: a period of about 2.1 s
constexpr double kAmplitude = 80.0;
constexpr double kMiddleRow = 120.0;

}  // namespace

void CutBarStrips() {
    for (int i = 0; i < BarCount; ++i)
        BlitOpaque(Resources.BarsSurface, Resources.BarStrips[i], 0, BarHeight * i, PictureWidth,
                   BarHeight * i + BarHeight, 0, 0, PictureWidth, BarHeight);
}

void DrawSineBars(float frameTime) {
    const double t = static_cast<double>(frameTime) * kSwingRate;
    // Later bars cover earlier ones: red over blue over green over yellow.
    for (int i = 0; i < BarCount; ++i) {
        const int y = static_cast<int>(std::sin(i + t) * kAmplitude + kMiddleRow);
        BlitOpaque(Resources.BarStrips[i], Display.BackBuffer, 0, 0, PictureWidth, BarHeight, 0, y,
                   PictureWidth, y + BarHeight);
    }
}
