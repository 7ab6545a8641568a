// Owns what the Windows program does before the platform starts: where it finds its modules.
#pragma once

// Makes the folder holding lumetra.exe the working directory when that folder holds mods\, so the program
// finds its modules however it was started (a shortcut, another folder's command prompt) -- the Windows
// form of an installed copy finding its data. Otherwise the working directory stays as it is.
void EnterProgramFolder();
