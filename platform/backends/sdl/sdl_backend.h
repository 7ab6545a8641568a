// Owns the real backend's public face: main() installs it before calling the program.
#pragma once

#include "platform/backend.h"

Backend& SdlBackend();
// Asked before the program starts (lumetra --windowed): the window opens as a window, not full screen;
// Alt+Enter still toggles.
void SdlStartWindowed();
