// Owns the scene's fresh start: every state of the frame step, the layers of the picture, the jukebox and the
// pictures, as a new process has them.
#include "scene/scene_state.h"

#include "scene/assets/scene_resources.h"
#include "scene/frame_step.h"
#include "scene/jukebox/catalogue.h"
#include "scene/jukebox/keyboard.h"
#include "scene/scroller.h"
#include "scene/starfield.h"

void ResetSceneState() {
    Resources = ResourcesState{};
    Frame = FrameState{};
    Starfield = StarfieldState{};
    Scroller = ScrollerState{};
    Catalogue = CatalogueState{};
    Input = InputState{};
    Keyboard = KeyboardState{};
}
