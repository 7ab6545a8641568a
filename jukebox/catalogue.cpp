// Owns the catalogue of ten tracks and the jukebox state.
#include "jukebox/catalogue.h"

void InitJukebox() {}
