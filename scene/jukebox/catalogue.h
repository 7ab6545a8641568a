// Owns the catalogue of ten tracks and the jukebox state: what is selected, what plays, where the markers go.
#pragma once

#include <cstdint>

#include "data/tracks.h"

// As many as the disk's table of tracks lists: ten.
inline constexpr int TrackCount = TableTrackCount;

struct TrackEntry {
    char Title[50];        // NUL-terminated, at most 49 characters
    std::uint8_t Playing;  // 1 for the one entry whose module plays
};

struct JukeboxRecord {
    std::int32_t SelectedIndex = 0;            // 0..9, the entry framed by the markers
    std::uint8_t PlayingIndex = 0;             // 0..9, the entry whose module plays
    std::uint8_t MarkerTop[TrackCount] = {};   // ListPanel row of both markers at rest, per entry
    std::uint8_t MarkerLeft[TrackCount] = {};  // ListPanel column of the first marker at rest, per entry
};

struct CatalogueState {
    // The track number is the index: the list's row and the index into ModulePathTable.
    TrackEntry TrackList[TrackCount] = {};
    JukeboxRecord JukeboxState;
};
extern CatalogueState Catalogue;

// Relative to the working directory; the letter case matters on a file system that keeps it.
extern const char* const ModulePathTable[TrackCount];

// Fills the catalogue and the jukebox state: entry 0 selected and playing.
void InitJukebox();
