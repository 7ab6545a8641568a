// Owns what the real program is asked on its command line and where an installed copy finds its data.
#include "launch.h"

#include <cctype>
#include <cstring>
#include <system_error>

LaunchRequest ParseCommandLine(int argc, const char* const* argv) {
    LaunchRequest request;
    // Arguments are read left to right and reading ends at the first --help, --version or unknown
    // argument, so "--windowed --help" gives Help but "--bogus --help" gives a usage error.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            request.action = LaunchRequest::Action::Help;
            return request;
        }
        if (std::strcmp(arg, "--version") == 0) {
            request.action = LaunchRequest::Action::Version;
            return request;
        }
        if (std::strcmp(arg, "--windowed") == 0) {
            request.windowed = true;
            continue;
        }
        request.action = LaunchRequest::Action::Usage;
        // A leading '-' marks an option: "-x" reads "unknown option -x", "foo" reads "unexpected
        // argument foo".
        request.error =
            arg[0] == '-' ? std::string("unknown option ") + arg : std::string("unexpected argument ") + arg;
        return request;
    }
    return request;
}

std::filesystem::path InstalledDataDir(const std::filesystem::path& executable,
                                       const std::filesystem::path& relative) {
    if (executable.empty()) return {};
    std::error_code ec;
    // lexically_normal folds "bin/../share/lumetra" into "share/lumetra" without touching the
    // disk.
    std::filesystem::path data = (executable.parent_path() / relative).lexically_normal();
    // With the error_code form, a missing or unreadable folder counts as not installed instead of
    // throwing.
    if (!std::filesystem::is_directory(data / "mods", ec)) return {};
    return data;
}

std::string InstalledFileUrl(const std::filesystem::path& executable, const std::filesystem::path& relative) {
    if (executable.empty()) return {};
    std::error_code ec;
    const std::filesystem::path file = (executable.parent_path() / relative).lexically_normal();
    // A file URL needs an absolute path, so a relative executable path yields no URL.
    if (!file.is_absolute() || !std::filesystem::is_regular_file(file, ec)) return {};
    // Every byte but the unreserved ones and the folders' slashes written as %XX, as a URL's path wants.
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : file.generic_string()) {
        const auto byte = static_cast<unsigned char>(c);
        // The unsigned cast keeps isalnum defined for bytes above 127; a space in "/opt/my
        // app/icon.png" becomes "%20".
        if (std::isalnum(byte) || std::strchr("-._~/", c) != nullptr) {
            url += c;
        } else {
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 15];
        }
    }
    return url;
}

std::filesystem::path OwnExecutable() {
    std::error_code ec;
    // Linux's link to the running executable; where it cannot be read, the error code makes the
    // result empty.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self;
}
