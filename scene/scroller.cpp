// Owns the text scroller: the big-font row along the bottom, fed from the scroll text in 40-byte chunks.
#include "scene/scroller.h"

#include <cstddef>
#include <cstring>

#include "assets/embedded.h"
#include "assets/scene_resources.h"
#include "display/display.h"
#include "text/font.h"

std::uint8_t ScrollSpeed = 4;
std::int32_t ScrollState = ScrollInit;
std::int32_t ScrollTextPos = 0;
char LineA[ScrollChunk + 1];
char LineB[ScrollChunk + 1];
std::int32_t LineAX = 320;
std::int32_t LineBX = 320;
std::int32_t LineAActive = 0;
std::int32_t LineBActive = 0;
std::int32_t ScrollTimerArmed = 0;
float ScrollStampMs = 0.0f;

namespace {

constexpr int kScreenWidth = 320;
constexpr float kStepMs = 1.0f;
constexpr char kEndMarker = '#';

// The next chunk into `line`. False, leaving the position where it is, when the chunk holds the end marker
// or runs past the end of the text; the bytes before it are already stored by then.
bool Refill(char* line) {
    for (int i = 0; i < ScrollChunk; ++i) {
        const auto at = static_cast<std::size_t>(ScrollTextPos + i);
        if (at >= ScrollText.size()) return false;
        const char c = static_cast<char>(ScrollText[at]);
        if (c == kEndMarker) return false;
        line[i] = c;
    }
    ScrollTextPos += ScrollChunk;
    return true;
}

void FillFirst() {
    // No marker check for the first chunk; only the end of the text bounds it.
    for (int i = 0; i < ScrollChunk; ++i) {
        const auto at = static_cast<std::size_t>(ScrollTextPos + i);
        if (at >= ScrollText.size()) break;
        LineA[i] = static_cast<char>(ScrollText[at]);
    }
    ScrollTextPos += ScrollChunk;
}

}  // namespace

void RunScroller(float frameTime) {
    // The call after a step only re-arms, so the lines move at most on every second call.
    if (ScrollTimerArmed == 0) {
        ScrollTimerArmed = 1;
        ScrollStampMs = frameTime;
    }
    if (frameTime - ScrollStampMs > kStepMs) {
        if (LineAActive == 1) LineAX -= ScrollSpeed;
        if (LineBActive == 1) LineBX -= ScrollSpeed;
        ScrollTimerArmed = 0;
    }

    switch (ScrollState) {
        case ScrollInit:
            ScrollState = ScrollFillFirst;
            std::memset(LineA, 0, sizeof LineA);
            std::memset(LineB, 0, sizeof LineB);
            LineAActive = 1;
            break;
        case ScrollFillFirst:
            FillFirst();
            ScrollState = ScrollRunFirst;
            break;
        case ScrollRefillB:
            // At the end of the text every call stops here, so the row stays blank for good.
            if (!Refill(LineB)) return;
            LineBX = kScreenWidth;
            ScrollState = ScrollRunB;
            break;
        case ScrollRefillA:
            if (!Refill(LineA)) return;
            LineAX = kScreenWidth;
            LineAActive = 1;
            ScrollState = ScrollRunA;
            break;
        default:
            break;
    }

    const int widthA = ScrollFont.MeasureText(LineA);
    const int widthB = ScrollFont.MeasureText(LineB);
    ScrollFont.DrawText(ScrollFontSurface, BackBuffer, LineA, LineAX, ScrollRow);
    ScrollFont.DrawText(ScrollFontSurface, BackBuffer, LineB, LineBX, ScrollRow);

    // A line that has left on the left stops; a line whose last glyph is on screen calls in the other one.
    if (LineAX < -widthA) LineAActive = 0;
    if (LineBX < -widthB) LineBActive = 0;
    if (LineAX < kScreenWidth - widthA) {
        if (LineBActive != 1) ScrollState = ScrollRefillB;
        LineBActive = 1;
    }
    if (LineBX < kScreenWidth - widthB) {
        if (LineAActive != 1) ScrollState = ScrollRefillA;
        LineAActive = 1;
    }
}
