// Owns finding and reading a module file for the sound library: the program's path spelling, the size limit
// and the check that a module file is whole.
#include "module_file.h"

#include "platform/module_folder.h"
#include "win32/run_end.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#endif

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// Set by the entry of an installed copy once its backend is installed, and kept for the run.
struct ModuleFolderState {
    fs::path folder;  // empty: the working directory
};
ModuleFolderState ModuleFolder;

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

bool IsRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The entries of `dir` named `name` without regard to case, in name order, so that the choice never depends
// on the order the directory happens to list them in.
std::vector<fs::path> MatchesInDirectory(const fs::path& dir, const std::string& name) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (SameIgnoringCase(entry, name)) names.push_back(std::move(entry));
    }
    std::sort(names.begin(), names.end());
    std::vector<fs::path> matches;
    matches.reserve(names.size());
    for (const auto& entry : names) matches.push_back(dir / entry);
    return matches;
}

// Walks `rest` down from `found`: a component is tried as spelled first, then each entry that matches it
// without regard to case, so "MODS/x" finds whichever of "Mods" and "mods" holds the rest of the path.
std::optional<fs::path> Walk(const fs::path& found, std::vector<std::string>::const_iterator rest,
                             std::vector<std::string>::const_iterator end) {
    if (rest == end) return IsRegularFile(found) ? std::optional(found) : std::nullopt;
    const fs::path next = found / *rest;
    if (*rest == "." || *rest == "..") return Walk(next, rest + 1, end);
    if (Exists(next))
        if (auto file = Walk(next, rest + 1, end)) return file;
    for (const fs::path& match : MatchesInDirectory(found, *rest))
        if (match != next)
            if (auto file = Walk(match, rest + 1, end)) return file;
    return std::nullopt;
}

std::uint32_t BigEndianWord(const std::vector<std::byte>& data, std::size_t at) {
    return (std::to_integer<std::uint32_t>(data[at]) << 8) | std::to_integer<std::uint32_t>(data[at + 1]);
}

// Channels of a 31-sample module by the tag at byte 1080; 0 for anything else.
int ModuleChannels(const std::vector<std::byte>& data) {
    std::string tag(4, '\0');
    for (std::size_t i = 0; i < 4; ++i) tag[i] = static_cast<char>(data[1080 + i]);
    if (tag == "M.K." || tag == "M!K!" || tag == "M&K!" || tag == "FLT4" || tag == "N.T.") return 4;
    if (tag == "FLT8" || tag == "OKTA" || tag == "OCTA" || tag == "CD81") return 8;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (digit(tag[0]) && tag.substr(1) == "CHN") return tag[0] - '0';
    if (digit(tag[0]) && digit(tag[1]) && (tag.substr(2) == "CH" || tag.substr(2) == "CN"))
        return (tag[0] - '0') * 10 + (tag[1] - '0');
    return 0;
}

}  // namespace

std::optional<fs::path> FindModuleFile(const char* path) {
    if (!path || !*path) return std::nullopt;
    std::string spelled = path;
    std::replace(spelled.begin(), spelled.end(), '\\', '/');
    const fs::path asked(spelled);
    // Only the program's own components are matched without regard to case; the folder is taken as it is.
    const fs::path base = asked.is_relative() ? ModuleFolder.folder : asked.root_path();
    const fs::path exact = asked.is_relative() ? base / asked : asked;
    if (IsRegularFile(exact)) return exact;

    std::vector<std::string> components;
    for (const fs::path& component : asked.relative_path())
        if (!component.empty()) components.push_back(component.string());  // "a//b", a trailing separator
    return Walk(base, components.cbegin(), components.cend());
}

void SetModuleFolder(const fs::path& folder) {
    ModuleFolder.folder = folder;
}

void EndRunModuleFolder() {
    ModuleFolder = ModuleFolderState{};
}

std::optional<std::uint64_t> ModuleBytesToRead(std::uint64_t size, std::uint64_t offset,
                                               std::uint64_t length) {
    if (offset > size) return std::nullopt;
    const std::uint64_t want = length ? length : size - offset;
    if (want > size - offset || want > kMaxModuleBytes || want == 0) return std::nullopt;
    return want;
}

#ifndef _WIN32  // Windows: module_file_windows.cpp
std::optional<std::vector<std::byte>> ReadModuleFile(const fs::path& file, std::uint64_t offset,
                                                     std::uint64_t length, std::string* why) {
    const auto fault = [why](const std::string& reason) {
        if (why) *why = reason;
        return std::nullopt;
    };
    // Non-blocking, so that a pipe put where a module should be can never hold the program up; the type is
    // checked again on the open file, which is the one that counts.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR) return fault(ModuleFault::kMissing);
        if (code == EACCES || code == EPERM) return fault(ModuleFault::kAccessDenied);
        return fault(std::generic_category().message(code));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0)
        return fault(ModuleFault::kNotAFile);
    const auto want = ModuleBytesToRead(static_cast<std::uint64_t>(info.st_size), offset, length);
    if (!want) return fault(ModuleFault::kSize);

    std::vector<std::byte> data(static_cast<std::size_t>(*want));
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t got =
            ::pread(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
        if (got <= 0) return fault(ModuleFault::kUnreadable);  // an error, or the file shrank under us
        done += static_cast<std::size_t>(got);
    }
    return data;
}
#endif

bool ModuleCutShort(const std::vector<std::byte>& data) {
    constexpr std::size_t kHeader = 1084;
    if (data.size() < kHeader) return false;  // not this kind of module; the decoder judges it
    const int channels = ModuleChannels(data);
    if (channels == 0) return false;

    // Only the patterns the song plays are counted: some files keep stray numbers past the song's end.
    const std::size_t songLength = std::to_integer<std::size_t>(data[950]);
    std::size_t patterns = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(songLength, 128); ++i)
        patterns = std::max(patterns, std::to_integer<std::size_t>(data[952 + i]) + 1);
    std::uint64_t need =
        kHeader + static_cast<std::uint64_t>(patterns) * 64 * 4 * static_cast<unsigned>(channels);
    for (std::size_t sample = 0; sample < 31; ++sample)
        need += 2ull * BigEndianWord(data, 20 + sample * 30 + 22);
    return data.size() < need;
}
