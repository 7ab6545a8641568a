// Owns finding and reading a module file for the sound library: the program's path spelling, the size limit
// and the check that a module file is whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Larger than any tracker module a person would make; junk beyond it is refused before it is read.
inline constexpr std::uintmax_t kMaxModuleBytes = 64u << 20;

// Turns the program's path into a file on this machine: a backslash separates components, and where the
// exact path is missing each component is matched without regard to case (where several match, the first
// in name order that leads on to the file). Only a regular file is found; nothing is opened or run.
std::optional<std::filesystem::path> FindModuleFile(const char* path);

// Reads `length` bytes (0: all) from byte `offset` of a regular file; nullopt when the file is missing, is
// not a regular file, cannot be read, is shorter than asked or longer than kMaxModuleBytes, with `why` (when
// given) saying which in the words of ModuleFault.
std::optional<std::vector<std::byte>> ReadModuleFile(const std::filesystem::path& file, std::uint64_t offset,
                                                     std::uint64_t length, std::string* why = nullptr);

// Why a module file gives no bytes, for the person who can mend it: the system's cause named as the system
// names it, so that a file another program holds is not taken for a damaged one.
struct ModuleFault {
    static constexpr const char* kMissing = "no such file";
    static constexpr const char* kAccessDenied = "access denied";
    static constexpr const char* kSharingViolation =
        "a sharing violation: another program has the file open and lets no other read it";
    static constexpr const char* kNotAFile = "not a file on disk";
    static constexpr const char* kSize = "not a file of a module's size";
    static constexpr const char* kUnreadable = "the file could not be read";
};

// How many bytes ReadModuleFile reads of a file of `size` bytes for `offset` and `length` (0: to the end);
// nullopt for a request outside the file, for nothing, or for more than kMaxModuleBytes.
std::optional<std::uint64_t> ModuleBytesToRead(std::uint64_t size, std::uint64_t offset,
                                               std::uint64_t length);

// True for a 31-sample module whose patterns and samples run past the end of the data: a file cut short,
// which the decoder would otherwise play with the missing part silent.
bool ModuleCutShort(const std::vector<std::byte>& data);
