// Owns the frame step: one composed and presented frame per call, and the opening and closing transitions.
#include "scene/frame_step.h"

#include "display/display.h"
#include "display/toolkit.h"
#include "music/module_player.h"
#include "scene/assets/scene_resources.h"
#include "scene/jukebox/catalogue.h"
#include "scene/jukebox/keyboard.h"
#include "scene/scroller.h"
#include "scene/sine_bars.h"
#include "scene/starfield.h"
#include "scene/track_list.h"
#include "shell/shell.h"
#include "text/font.h"

FrameState Frame;

namespace {

constexpr int kScreenMiddle = ScreenWidth / 2;

constexpr int kCurtainTickMs = 20;
constexpr int kOpeningStep = 4;
constexpr int kClosingStep = 2;
constexpr int kOpenWidth = 160;     // past this the opening is over
constexpr int kFarewellWidth = 20;  // past this the top band can hold the farewell line
constexpr int kClosedWidth = 120;   // past this the two bands cover the screen

constexpr int kLogoRows = 60;
constexpr int kPanelShownRows = 160;
constexpr int kPanelLeft = 30;
constexpr int kPanelTop = TitleListTop;
constexpr int kTitleRowStep = TitleRowStep;

constexpr const char* kFarewell = "cracked!by!vexolan";
constexpr int kFarewellX = 55;
constexpr int kFarewellY = 8;

void DrawOpeningCurtain() {
    const int w = Frame.CurtainWidth;
    FillRect(0, 0, kScreenMiddle - w, ScreenHeight, 0, Display.BackBuffer);
    FillRect(kScreenMiddle + w, 0, ScreenWidth, ScreenHeight, 0, Display.BackBuffer);
    if (w > kOpenWidth) {
        Frame.TransitionPhase = PhaseRunning;
        Frame.CurtainWidth = 0;
    }
}

// True when the bands have met: the sequence is over and this frame is not shown.
bool DrawClosingSequence() {
    const int w = Frame.CurtainWidth;
    FillRect(0, 0, ScreenWidth, w, 0, Display.BackBuffer);
    FillRect(0, ScreenHeight - w, ScreenWidth, ScreenHeight, 0, Display.BackBuffer);
    FadeVolumeStep(Frame.FrameTime);
    if (w > kFarewellWidth)
        Fonts.TitleFont.DrawText(Resources.DimFontSurface, Display.BackBuffer, kFarewell, kFarewellX,
                                 kFarewellY);
    if (w > kClosedWidth) {
        Frame.CurtainWidth = 0;
        Frame.TransitionPhase = PhaseDone;
        return true;
    }
    return false;
}

}  // namespace

bool ComposeFrame(std::int32_t elapsedMs) {
    const std::int32_t t = elapsedMs;
    Frame.FrameTime = static_cast<float>(t);
    if (!Frame.CurtainTimerArmed) {
        Frame.CurtainStampMs = t;
        Frame.CurtainTimerArmed = true;
    }
    const std::int32_t curtainElapsed = t - Frame.CurtainStampMs;

    HandleKeys(Frame.FrameTime);
    UpdateStars(Frame.FrameTime);

    FillRect(0, 0, ScreenWidth, ScreenHeight, 0, Display.BackBuffer);
    FillRect(0, 0, ListPanelWidth, ListPanelHeight, 0, Resources.ListPanel);
    DrawStars(Display.BackBuffer);
    DrawSineBars(Frame.FrameTime);
    BlitKeyed(Resources.LogoSurface, Display.BackBuffer, 0, 0, ScreenWidth, kLogoRows, 0, 0, ScreenWidth,
              kLogoRows);

    for (int i = 0; i < TrackCount; ++i)
        DrawTrackTitle(Resources.ListPanel, Catalogue.TrackList[i].Title, kTitleRowStep * i,
                       Catalogue.TrackList[i].Playing == 1 ? 1 : 0);
    DrawSelectionMarkers(Frame.FrameTime);
    BlitKeyed(Resources.ListPanel, Display.BackBuffer, 0, 0, ListPanelWidth, kPanelShownRows, kPanelLeft,
              kPanelTop, kPanelLeft + ListPanelWidth, kPanelTop + kPanelShownRows);

    RunScroller(Frame.FrameTime);

    // The phase is read after the keys, so an Escape taken this frame already moves the bands.
    if (curtainElapsed > kCurtainTickMs) {
        Frame.CurtainTimerArmed = false;
        if (Frame.TransitionPhase == PhaseOpening)
            Frame.CurtainWidth += kOpeningStep;
        else if (Frame.TransitionPhase == PhaseClosing)
            Frame.CurtainWidth += kClosingStep;
    }

    if (Frame.TransitionPhase == PhaseOpening) DrawOpeningCurtain();
    if (Frame.TransitionPhase == PhaseClosing && DrawClosingSequence()) return true;
    return false;
}

bool FrameStep() {
    if (ComposeFrame(ElapsedMs())) return true;
    FlipScreen();
    return false;
}
