// Owns the real backend's public face: main() installs it before calling the program.
#pragma once

#include <string>
#include <vector>

#include "platform/backend.h"

Backend& SdlBackend();
// Asked before the program starts (lumetra --windowed): the window opens as a window, not full screen;
// Alt+Enter still toggles.
void SdlStartWindowed();
// Asked before the program starts, for the desktop's media controls: the disk's tracks (each module file as
// the program names it, and its title as the title font writes it), the launcher's name and the installed
// icon as a file:// URL (empty when there is none).
void SdlSetTracks(const std::vector<std::string>& files, const std::vector<std::string>& titles);
void SdlSetDesktopIdentity(const std::string& desktopEntry, const std::string& artUrl);
