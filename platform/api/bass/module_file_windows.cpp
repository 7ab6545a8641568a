// Owns reading a module file on Windows: the rules of the POSIX reader in module_file.cpp (only a file on
// disk, the size limit, all that was asked or nothing) through the Win32 file calls.
//
// The system's <windows.h> is included here and nowhere near the platform's own headers, whose BYTE, DWORD
// and BOOL it would contradict; module_file.h names none of them.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>

#include "module_file.h"

namespace {

// Why the file could not be opened, as Windows says it. A sharing violation (another program holds the file
// open without sharing it for reading) is the usual one on Windows, and is no fault of the file.
std::string OpenFault(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ModuleFault::kMissing;
        case ERROR_ACCESS_DENIED:
            return ModuleFault::kAccessDenied;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return ModuleFault::kSharingViolation;
        default:
            return "the file could not be opened (Windows error " + std::to_string(error) + ")";
    }
}

}  // namespace

std::optional<std::vector<std::byte>> ReadModuleFile(const std::filesystem::path& file, std::uint64_t offset,
                                                     std::uint64_t length, std::string* why) {
    const auto fault = [why](const std::string& reason) {
        if (why) *why = reason;
        return std::nullopt;
    };
    // Shared every way, so that a module being replaced or edited neither blocks the program nor is
    // blocked by it, as on POSIX.
    const HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fault(OpenFault(GetLastError()));
    struct Closer {
        HANDLE handle;
        ~Closer() { CloseHandle(handle); }
    } closer{handle};

    // Devices (CON, NUL, COM1, a named pipe) open like files, and reading the console would wait for a
    // person: only a file on disk is read, judged on the open handle, which is the one that counts.
    if (GetFileType(handle) != FILE_TYPE_DISK) return fault(ModuleFault::kNotAFile);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return fault(ModuleFault::kNotAFile);
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    const auto want = ModuleBytesToRead(size, offset, length);
    if (!want) return fault(ModuleFault::kSize);

    std::vector<std::byte> data(static_cast<std::size_t>(*want));
    std::size_t done = 0;
    while (done < data.size()) {
        const std::uint64_t at = offset + done;
        OVERLAPPED position{};  // a read at an offset, as pread does
        position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        position.OffsetHigh = static_cast<DWORD>(at >> 32);
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(handle, data.data() + done, chunk, &got, &position) || got == 0)
            return fault(ModuleFault::kUnreadable);  // an error, or the file shrank under us
        done += got;
    }
    return data;
}
