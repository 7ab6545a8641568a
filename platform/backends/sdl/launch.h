// Owns what the real program is asked on its command line and where an installed copy finds its data.
#pragma once

#include <filesystem>
#include <string>

struct LaunchRequest {
    enum class Action { Run, Help, Version, Usage };
    Action action = Action::Run;
    bool windowed = false;
    std::string error;  // what was wrong, for Action::Usage
};

// --help and --version win over everything after them; an unknown argument is a usage error.
LaunchRequest ParseCommandLine(int argc, const char* const* argv);

// The data folder of an installed program: `relative` (e.g. "../share/lumetra") from the folder holding
// `executable`, when it holds the modules. Empty otherwise, as for the program in a build tree, which keeps
// reading `mods/` under the working directory.
std::filesystem::path InstalledDataDir(const std::filesystem::path& executable,
                                       const std::filesystem::path& relative);

// The installed file `relative` from the folder holding `executable` (the theme's icon, for the desktop's
// media controls) as a file:// URL; empty when there is no such file.
std::string InstalledFileUrl(const std::filesystem::path& executable, const std::filesystem::path& relative);

// The running program's own file, symbolic links resolved; empty when the system does not say.
std::filesystem::path OwnExecutable();
