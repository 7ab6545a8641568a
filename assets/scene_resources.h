// Owns the scene's pictures: the off-screen surfaces, MainPalette, and their loading at start-up.
#pragma once

#include "platform/ddraw.h"

void LoadSceneResources();
