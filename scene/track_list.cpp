// Owns the track list panel: the ten centred titles and the two pulsing markers around the selected one.
#include "scene/track_list.h"

#include <cmath>

#include "display/toolkit.h"
#include "scene/assets/scene_resources.h"
#include "scene/jukebox/catalogue.h"
#include "text/font.h"

namespace {

constexpr int kPanelMiddle = 130;  // shown at screen column 160
constexpr BYTE kMarkerColour = 15;
constexpr int kMarkerSize = 5;
constexpr int kSecondMarkerOffset = 25;
constexpr double kWobbleAmplitude = 2.0;
constexpr double kWobbleRate = 0.01;  // radians per millisecond

// Each edge is converted on its own, toward zero, so the square grows and shrinks about its centre.
void FillMarker(int left, int top, double w) {
    FillRect(static_cast<int>(left + w), static_cast<int>(top + w), static_cast<int>(left + kMarkerSize - w),
             static_cast<int>(top + kMarkerSize - w), kMarkerColour, Resources.ListPanel);
}

}  // namespace

void DrawTrackTitle(IDirectDrawSurface7* destination, const char* title, std::int32_t y, int playing) {
    const int width = Fonts.TitleFont.MeasureText(title);
    const int x = kPanelMiddle - width / 2;
    Fonts.TitleFont.DrawText(playing == 1 ? Resources.LitFontSurface : Resources.DimFontSurface, destination,
                             title, x, y);
}

void DrawSelectionMarkers(float frameTime) {
    const int s = Catalogue.JukeboxState.SelectedIndex;
    const int width = Fonts.TitleFont.MeasureText(Catalogue.TrackList[s].Title);
    const double w = kWobbleAmplitude * std::sin(static_cast<double>(frameTime) * kWobbleRate);
    const int top = Catalogue.JukeboxState.MarkerTop[s];
    const int left1 = Catalogue.JukeboxState.MarkerLeft[s];
    const int left2 = left1 + width + kSecondMarkerOffset;
    FillMarker(left1, top, w);
    FillMarker(left2, top, w);
}
