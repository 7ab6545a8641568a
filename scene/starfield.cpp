// Owns the starfield: 200 stars drifting left at three speeds, and the program's only random source.
#include "scene/starfield.h"

#include "display/display.h"
#include "display/toolkit.h"

StarfieldState Starfield;

namespace {

constexpr int kReentryColumn = 319;
constexpr float kStepMs = 20.0f;

int RandomBelow(int n) {
    return NextRandom() % n;
}

}  // namespace

int NextRandom() {
    // Unsigned arithmetic wraps modulo 2^32, as the sequence requires.
    Starfield.RandomState = Starfield.RandomState * 214013u + 2531011u;
    return static_cast<int>((Starfield.RandomState >> 16) & 0x7FFFu);
}

void InitStars() {
    // One past the screen on purpose: the first placement uses columns 1..320 and rows 1..240, and a star
    // off the edge simply is not drawn until it moves or re-enters.
    for (Star& star : Starfield.Stars) {
        star.X = RandomBelow(ScreenWidth) + 1;
        star.Y = RandomBelow(ScreenHeight) + 1;
        star.Shade = RandomBelow(3) + 1;
        star.Speed = static_cast<float>(RandomBelow(3) + 1);
    }
}

void UpdateStars(float frameTime) {
    if (!Starfield.StarTimerArmed) {
        Starfield.StarTimerArmed = true;
        Starfield.StarStampMs = frameTime;
    }
    if (!(frameTime - Starfield.StarStampMs > kStepMs)) return;
    for (Star& star : Starfield.Stars) {
        star.X = static_cast<std::int32_t>(static_cast<float>(star.X) - star.Speed);
        if (star.X < 0) {
            star.X = kReentryColumn;
            star.Y = RandomBelow(ScreenHeight);
            star.Shade = RandomBelow(3) + 1;
            star.Speed = static_cast<float>(RandomBelow(3) + 1);
        }
    }
    Starfield.StarTimerArmed = false;
}

void DrawStars(IDirectDrawSurface7* destination) {
    for (const Star& star : Starfield.Stars)
        PutPixel(destination, star.X, star.Y, static_cast<BYTE>(3 * star.Shade + 15));
}
