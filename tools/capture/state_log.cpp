// Owns the capture log's columns: one row of the system's state per presented frame.
#include "state_log.h"

#include <cstdio>

#include "music/module_player.h"
#include "scene/frame_step.h"
#include "scene/jukebox/catalogue.h"
#include "scene/scroller.h"

// Column names in the same order as the fields StateLogRow prints, tab-separated and ending in a
// newline.
std::string StateLogHeader() {
    return "frame\ttime_ms\tphase\tcurtain\tselected\tplaying\tspeed\tvolume\n";
}

std::string StateLogRow(int frame) {
    // Eight ints take at most 11 characters each, plus seven tabs, a newline and the terminator:
    // 97 bytes, so a row always fits.
    char row[160];
    std::snprintf(row, sizeof row, "%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\n", frame, FrameClockMs(),
                  Frame.TransitionPhase, Frame.CurtainWidth, Catalogue.JukeboxState.SelectedIndex,
                  static_cast<int>(Catalogue.JukeboxState.PlayingIndex),
                  static_cast<int>(Scroller.ScrollSpeed), Music.FadeVolume);
    return row;
}

int FrameClockMs() {
    // The cast to int drops any fraction and makes the time a whole number.
    return static_cast<int>(Frame.FrameTime);
}
