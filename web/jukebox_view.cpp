// Owns what the page may read of the running program's jukebox, as lumetra-capture's log reads it: the
// selected and the playing track, the scroller's speed, the titles as words, and whether the screen is
// closing. The page never writes here; what it does to the jukebox goes through the keys. Part of the
// browser program, not of its backend, which knows nothing of the scene.
#include <emscripten.h>

#include <cstddef>

#include "scene/frame_step.h"
#include "scene/jukebox/catalogue.h"
#include "scene/scroller.h"

extern "C" {

EMSCRIPTEN_KEEPALIVE int lumetra_view_track_count() {
    return TrackCount;
}

EMSCRIPTEN_KEEPALIVE int lumetra_view_selected() {
    return Catalogue.JukeboxState.SelectedIndex;
}

EMSCRIPTEN_KEEPALIVE int lumetra_view_playing() {
    return Catalogue.JukeboxState.PlayingIndex;
}

EMSCRIPTEN_KEEPALIVE int lumetra_view_scroll_speed() {
    return Scroller.ScrollSpeed;
}

// Whether the closing bands are under way: the page keeps a hidden page's frames coming for them.
EMSCRIPTEN_KEEPALIVE int lumetra_view_closing() {
    return Frame.TransitionPhase == PhaseClosing ? 1 : 0;
}

// The title of `track` as words: the title font's word gap "!" is a space here. Valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* lumetra_view_title(int track) {
    static char words[sizeof Catalogue.TrackList[0].Title];
    if (track < 0 || track >= TrackCount) return "";
    const char* title = Catalogue.TrackList[track].Title;
    std::size_t i = 0;
    for (; i + 1 < sizeof words && title[i] != '\0'; ++i) words[i] = title[i] == '!' ? ' ' : title[i];
    words[i] = '\0';
    return words;
}
}
