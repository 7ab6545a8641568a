// Owns the catalogue of ten tracks and the jukebox state.
#include "scene/jukebox/catalogue.h"

#include <cstring>

CatalogueState Catalogue;

// The disk's table of tracks (data/tracks.txt) has the files and the titles.
const char* const ModulePathTable[TrackCount] = {TRACK_TABLE_FILES};

namespace {

// Stored, not computed: each pair centres the resting markers on its title to within a row, with gaps on
// either side of the title that add up to 20 columns.
constexpr std::uint8_t kMarkerTop[TrackCount] = {4, 19, 35, 49, 65, 80, 94, 110, 124, 139};
constexpr std::uint8_t kMarkerLeft[TrackCount] = {58, 57, 74, 55, 58, 55, 67, 8, 51, 39};

}  // namespace

void InitJukebox() {
    Catalogue.JukeboxState.SelectedIndex = 0;
    std::memcpy(Catalogue.JukeboxState.MarkerTop, kMarkerTop, sizeof kMarkerTop);
    std::memcpy(Catalogue.JukeboxState.MarkerLeft, kMarkerLeft, sizeof kMarkerLeft);
    Catalogue.JukeboxState.PlayingIndex = 0;
    for (int i = 0; i < TrackCount; ++i) {
        // Copied as plain text; a title is never read as a format.
        std::strncpy(Catalogue.TrackList[i].Title, TrackTableTitles[i],
                     sizeof Catalogue.TrackList[i].Title - 1);
        Catalogue.TrackList[i].Title[sizeof Catalogue.TrackList[i].Title - 1] = '\0';
    }
    for (TrackEntry& entry : Catalogue.TrackList) entry.Playing = 0;
    Catalogue.TrackList[0].Playing = 1;
}
