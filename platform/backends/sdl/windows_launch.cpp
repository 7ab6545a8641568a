// Owns what the Windows program does before the platform starts: where it finds its modules.
//
// The system's <windows.h> is included here, where none of the platform's own headers is.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include "windows_launch.h"

#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

std::filesystem::path ProgramFolderWithModules() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {  // long paths: grow until the name fits
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return {};
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        if (name.size() >= 32768) return {};
        name.resize(name.size() * 2);
    }
    const std::filesystem::path folder = std::filesystem::path(name).parent_path();
    std::error_code ec;
    return std::filesystem::is_directory(folder / L"mods", ec) ? folder : std::filesystem::path();
}
