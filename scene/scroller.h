// Owns the text scroller: the big-font row along the bottom, fed from the scroll text in 40-byte chunks.
#pragma once

#include <cstdint>

// Columns both lines move per step, 1..10.
extern std::uint8_t ScrollSpeed;

inline constexpr std::int32_t ScrollInit = 0;
inline constexpr std::int32_t ScrollFillFirst = 1;
inline constexpr std::int32_t ScrollRunFirst = 2;
inline constexpr std::int32_t ScrollRefillB = 3;
inline constexpr std::int32_t ScrollRunB = 4;
inline constexpr std::int32_t ScrollRefillA = 5;
inline constexpr std::int32_t ScrollRunA = 6;

inline constexpr int ScrollChunk = 40;
inline constexpr int ScrollRow = 206;

extern std::int32_t ScrollState;
extern std::int32_t ScrollTextPos;  // index in the scroll text of the next chunk
extern char LineA[ScrollChunk + 1];
extern char LineB[ScrollChunk + 1];
extern std::int32_t LineAX;  // screen column of the line's first glyph
extern std::int32_t LineBX;
extern std::int32_t LineAActive;
extern std::int32_t LineBActive;
extern std::int32_t ScrollTimerArmed;
extern float ScrollStampMs;

// Moves the two lines on their own timer, loads the next chunk when one is due, and draws both lines.
void RunScroller(float frameTime);
