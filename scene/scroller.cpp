// Owns the text scroller: the big-font row along the bottom, fed from the scroll text in 40-byte chunks.
#include "scene/scroller.h"

#include <cstddef>
#include <cstring>

#include "display/display.h"
#include "scene/assets/embedded.h"
#include "scene/assets/scene_resources.h"
#include "text/font.h"

ScrollerState Scroller;

namespace {

constexpr float kStepMs = 1.0f;
constexpr char kEndMarker = '#';

// The next chunk into `line`. False, leaving the position where it is, when the chunk holds the end marker
// or runs past the end of the text; the bytes before it are already stored by then.
bool Refill(char* line) {
    for (int i = 0; i < ScrollChunk; ++i) {
        const auto at = static_cast<std::size_t>(Scroller.ScrollTextPos + i);
        if (at >= ScrollText.size()) return false;
        const char c = static_cast<char>(ScrollText[at]);
        if (c == kEndMarker) return false;
        line[i] = c;
    }
    Scroller.ScrollTextPos += ScrollChunk;
    return true;
}

void FillFirst() {
    // No marker check for the first chunk; only the end of the text bounds it.
    for (int i = 0; i < ScrollChunk; ++i) {
        const auto at = static_cast<std::size_t>(Scroller.ScrollTextPos + i);
        if (at >= ScrollText.size()) break;
        Scroller.LineA[i] = static_cast<char>(ScrollText[at]);
    }
    Scroller.ScrollTextPos += ScrollChunk;
}

}  // namespace

void InitScroller() {
    Scroller.ScrollSpeed = StartScrollSpeed;
}

void RunScroller(float frameTime) {
    // The call after a step only re-arms, so the lines move at most on every second call.
    if (!Scroller.ScrollTimerArmed) {
        Scroller.ScrollTimerArmed = true;
        Scroller.ScrollStampMs = frameTime;
    }
    if (frameTime - Scroller.ScrollStampMs > kStepMs) {
        if (Scroller.LineAActive) Scroller.LineAX -= Scroller.ScrollSpeed;
        if (Scroller.LineBActive) Scroller.LineBX -= Scroller.ScrollSpeed;
        Scroller.ScrollTimerArmed = false;
    }

    switch (Scroller.ScrollState) {
        case ScrollInit:
            Scroller.ScrollState = ScrollFillFirst;
            std::memset(Scroller.LineA, 0, sizeof Scroller.LineA);
            std::memset(Scroller.LineB, 0, sizeof Scroller.LineB);
            Scroller.LineAActive = true;
            break;
        case ScrollFillFirst:
            FillFirst();
            Scroller.ScrollState = ScrollRunFirst;
            break;
        case ScrollRefillB:
            // At the end of the text every call stops here, so the row stays blank for good.
            if (!Refill(Scroller.LineB)) return;
            Scroller.LineBX = ScreenWidth;
            Scroller.ScrollState = ScrollRunB;
            break;
        case ScrollRefillA:
            if (!Refill(Scroller.LineA)) return;
            Scroller.LineAX = ScreenWidth;
            Scroller.LineAActive = true;
            Scroller.ScrollState = ScrollRunA;
            break;
        default:
            break;
    }

    const int widthA = Fonts.ScrollFont.MeasureText(Scroller.LineA);
    const int widthB = Fonts.ScrollFont.MeasureText(Scroller.LineB);
    Fonts.ScrollFont.DrawText(Resources.ScrollFontSurface, Display.BackBuffer, Scroller.LineA,
                              Scroller.LineAX, ScrollRow);
    Fonts.ScrollFont.DrawText(Resources.ScrollFontSurface, Display.BackBuffer, Scroller.LineB,
                              Scroller.LineBX, ScrollRow);

    // A line that has left on the left stops; a line whose last glyph is on screen calls in the other one.
    if (Scroller.LineAX < -widthA) Scroller.LineAActive = false;
    if (Scroller.LineBX < -widthB) Scroller.LineBActive = false;
    if (Scroller.LineAX < ScreenWidth - widthA) {
        if (!Scroller.LineBActive) Scroller.ScrollState = ScrollRefillB;
        Scroller.LineBActive = true;
    }
    if (Scroller.LineBX < ScreenWidth - widthB) {
        if (!Scroller.LineAActive) Scroller.ScrollState = ScrollRefillA;
        Scroller.LineAActive = true;
    }
}
