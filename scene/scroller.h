// Owns the text scroller: the big-font row along the bottom, fed from the scroll text in 40-byte chunks.
#pragma once

#include <cstdint>

inline constexpr std::int32_t ScrollInit = 0;
inline constexpr std::int32_t ScrollFillFirst = 1;
inline constexpr std::int32_t ScrollRunFirst = 2;
inline constexpr std::int32_t ScrollRefillB = 3;
inline constexpr std::int32_t ScrollRunB = 4;
inline constexpr std::int32_t ScrollRefillA = 5;
inline constexpr std::int32_t ScrollRunA = 6;

inline constexpr int ScrollChunk = 40;
inline constexpr int ScrollRow = 206;
inline constexpr std::uint8_t StartScrollSpeed = 4;

// The speeds the keys move the scroller between.
inline constexpr std::uint8_t SlowestScrollSpeed = 1;
inline constexpr std::uint8_t FastestScrollSpeed = 10;

struct ScrollerState {
    // Columns both lines move per step, SlowestScrollSpeed..FastestScrollSpeed.
    std::uint8_t ScrollSpeed = StartScrollSpeed;
    std::int32_t ScrollState = ScrollInit;
    std::int32_t ScrollTextPos = 0;  // index in the scroll text of the next chunk
    char LineA[ScrollChunk + 1] = {};
    char LineB[ScrollChunk + 1] = {};
    std::int32_t LineAX = 320;  // screen column of the line's first glyph
    std::int32_t LineBX = 320;
    bool LineAActive = false;
    bool LineBActive = false;
    bool ScrollTimerArmed = false;
    float ScrollStampMs = 0.0f;
};
extern ScrollerState Scroller;

// Gives the scroller its start speed; the rest of it starts as a new run has it.
void InitScroller();
// Moves the two lines on their own timer, loads the next chunk when one is due, and draws both lines.
void RunScroller(float frameTime);
