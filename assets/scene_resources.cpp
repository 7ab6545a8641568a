// Owns the scene's pictures: the off-screen surfaces, MainPalette, and their loading at start-up.
#include "assets/scene_resources.h"

void LoadSceneResources() {}
