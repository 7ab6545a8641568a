// Owns where the sound library looks for the program's relative module paths: under the working directory, or
// under the data folder an installed program's main() names from the program's own location.
#pragma once

#ifndef LUMETRA_PLATFORM_SEAM
#error "backend-only header: the program reaches its platform through win32.h, ddraw.h, dinput.h and bass.h"
#endif

#include <filesystem>

// From now on a relative module path ("mods\Song.mod") is looked up under `folder`; an empty path, the
// default, is the working directory. It holds for the run: installing a backend sets it back. The working
// directory itself is never changed, so whatever else runs there (SDL's disk driver writing its file, say)
// stays where the person started the program.
void SetModuleFolder(const std::filesystem::path& folder);
