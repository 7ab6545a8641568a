// Owns the scene's fresh start: every state of the frame step, the layers of the picture, the jukebox and the
// pictures, as a new process has them.
#pragma once

void ResetSceneState();
