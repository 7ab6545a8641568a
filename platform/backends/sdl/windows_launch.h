// Owns what the Windows program does before the platform starts: where it finds its modules.
#pragma once

#include <filesystem>

// The folder holding lumetra.exe when that folder holds mods\, so the program finds its modules however it
// was started (a shortcut, another folder's command prompt) -- the Windows form of an installed copy finding
// its data. Empty otherwise: the modules are looked for under the working directory.
std::filesystem::path ProgramFolderWithModules();
