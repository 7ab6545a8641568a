// Owns the catalogue of ten tracks and the jukebox state: what is selected, what plays, where the markers go.
#pragma once

void InitJukebox();
