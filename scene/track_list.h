// Owns the track list panel: the ten centred titles and the two pulsing markers around the selected one.
#pragma once

#include <cstdint>

#include "platform/ddraw.h"

// Where the titles are on the screen: the track list panel's top row, and the rows from one title to the
// next.
inline constexpr int TitleListTop = 57;
inline constexpr int TitleRowStep = 15;

// Centres `title` on the panel's middle column with its top at row `y`, in the lit font when `playing` is 1.
void DrawTrackTitle(IDirectDrawSurface7* destination, const char* title, std::int32_t y, int playing);
// Frames the selected title in the ListPanel with two white squares that pulse with `frameTime`.
void DrawSelectionMarkers(float frameTime);
