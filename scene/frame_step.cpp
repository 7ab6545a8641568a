// Owns the frame step: one composed and presented frame per call, and the opening and closing transitions.
#include "scene/frame_step.h"

#include "app/clock.h"
#include "assets/scene_resources.h"
#include "display/display.h"
#include "display/toolkit.h"
#include "jukebox/catalogue.h"
#include "jukebox/keyboard.h"
#include "music/module_player.h"
#include "scene/scroller.h"
#include "scene/sine_bars.h"
#include "scene/starfield.h"
#include "scene/track_list.h"
#include "text/font.h"

float FrameTime = 0.0f;
std::int32_t TransitionPhase = PhaseOpening;
std::int32_t CurtainWidth = 0;
bool CurtainTimerArmed = false;
std::int32_t CurtainStampMs = 0;

namespace {

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 240;
constexpr int kScreenMiddle = kScreenWidth / 2;

constexpr int kCurtainTickMs = 20;
constexpr int kOpeningStep = 4;
constexpr int kClosingStep = 2;
constexpr int kOpenWidth = 160;     // past this the opening is over
constexpr int kFarewellWidth = 20;  // past this the top band can hold the farewell line
constexpr int kClosedWidth = 120;   // past this the two bands cover the screen

constexpr int kLogoRows = 60;
constexpr int kPanelWidth = 260;
constexpr int kPanelHeight = 200;
constexpr int kPanelShownRows = 160;
constexpr int kPanelLeft = 30;
constexpr int kPanelTop = 57;
constexpr int kTitleRowStep = 15;

constexpr const char* kFarewell = "cracked!by!vexolan";
constexpr int kFarewellX = 55;
constexpr int kFarewellY = 8;

void DrawOpeningCurtain() {
    const int w = CurtainWidth;
    FillRect(0, 0, kScreenMiddle - w, kScreenHeight, 0, BackBuffer);
    FillRect(kScreenMiddle + w, 0, kScreenWidth, kScreenHeight, 0, BackBuffer);
    if (w > kOpenWidth) {
        TransitionPhase = PhaseRunning;
        CurtainWidth = 0;
    }
}

// True when the bands have met: the sequence is over and this frame is not shown.
bool DrawClosingSequence() {
    const int w = CurtainWidth;
    FillRect(0, 0, kScreenWidth, w, 0, BackBuffer);
    FillRect(0, kScreenHeight - w, kScreenWidth, kScreenHeight, 0, BackBuffer);
    FadeVolumeStep(FrameTime);
    if (w > kFarewellWidth) TitleFont.DrawText(DimFontSurface, BackBuffer, kFarewell, kFarewellX, kFarewellY);
    if (w > kClosedWidth) {
        CurtainWidth = 0;
        TransitionPhase = PhaseDone;
        return true;
    }
    return false;
}

}  // namespace

bool ComposeFrame(std::int32_t elapsedMs) {
    const std::int32_t t = elapsedMs;
    FrameTime = static_cast<float>(t);
    if (!CurtainTimerArmed) {
        CurtainStampMs = t;
        CurtainTimerArmed = true;
    }
    const std::int32_t curtainElapsed = t - CurtainStampMs;

    HandleKeys(FrameTime);
    UpdateStars(FrameTime);

    FillRect(0, 0, kScreenWidth, kScreenHeight, 0, BackBuffer);
    FillRect(0, 0, kPanelWidth, kPanelHeight, 0, ListPanel);
    DrawStars(BackBuffer);
    DrawSineBars(FrameTime);
    BlitKeyed(LogoSurface, BackBuffer, 0, 0, kScreenWidth, kLogoRows, 0, 0, kScreenWidth, kLogoRows);

    for (int i = 0; i < TrackCount; ++i)
        DrawTrackTitle(ListPanel, TrackList[i].Title, kTitleRowStep * i, TrackList[i].Playing == 1 ? 1 : 0);
    DrawSelectionMarkers(FrameTime);
    BlitKeyed(ListPanel, BackBuffer, 0, 0, kPanelWidth, kPanelShownRows, kPanelLeft, kPanelTop,
              kPanelLeft + kPanelWidth, kPanelTop + kPanelShownRows);

    RunScroller(FrameTime);

    // The phase is read after the keys, so an Escape taken this frame already moves the bands.
    if (curtainElapsed > kCurtainTickMs) {
        CurtainTimerArmed = false;
        if (TransitionPhase == PhaseOpening)
            CurtainWidth += kOpeningStep;
        else if (TransitionPhase == PhaseClosing)
            CurtainWidth += kClosingStep;
    }

    if (TransitionPhase == PhaseOpening) DrawOpeningCurtain();
    if (TransitionPhase == PhaseClosing && DrawClosingSequence()) return true;
    return false;
}

bool FrameStep() {
    if (ComposeFrame(ElapsedMs())) return true;
    FlipScreen();
    return false;
}
