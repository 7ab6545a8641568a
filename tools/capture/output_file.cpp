// Owns putting an output file under its name only once it is whole: written beside it, renamed into place.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace {

// Beside `path`, hidden, and this process's own: two captures writing the same name never share one, and
// a glob for the outputs (*.png) does not take in a file that is not yet whole. The name is kept short
// enough for the folder whatever the output's own length.
std::string StagedName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name.substr(0, 200) + "." + std::to_string(::getpid()) + ".part";
}

// Creates `staged` afresh; one left by an earlier process of the same number is no one's any more.
int CreateStaged(const std::string& staged, mode_t mode) {
    for (int attempt = 0;; ++attempt) {
        const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST || attempt > 0) return fd;
        (void)::unlink(staged.c_str());
    }
}

}  // namespace

bool OutputFile::Open(const std::string& path) {
    Discard();
    path_ = path;
    staged_.clear();
    if (path == "-") {
        file_ = stdout;
        return true;
    }
    mode_t mode = 0666;  // less the umask, as for any new file
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            errno = EISDIR;
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            // A pipe, a terminal, a device: written as it is, as it is read.
            errno = 0;
            file_ = std::fopen(path.c_str(), "wb");
            return file_ != nullptr;
        }
        // A file there already is replaced only where it could have been written over, and keeps its mode;
        // through a link, the file it leads to is replaced and the link kept.
        if (::access(path.c_str(), W_OK) != 0) return false;
        mode = info.st_mode & 07777;
        const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
        if (!real) return false;
        path_ = real.get();
    } else if (errno != ENOENT) {
        return false;
    }
    staged_ = StagedName(path_);
    const int fd = CreateStaged(staged_, mode);
    if (fd < 0) {
        staged_.clear();
        return false;
    }
    if (mode != 0666) (void)::fchmod(fd, mode);  // the umask may have taken bits the old file had
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        const int code = errno;
        (void)::close(fd);
        Discard();
        errno = code;
        return false;
    }
    return true;
}

bool OutputFile::Commit() {
    if (!file_) return true;
    std::FILE* file = file_;
    file_ = nullptr;
    errno = 0;
    bool ok = std::fflush(file) == 0 && !std::ferror(file);
    int code = errno;
    if (file != stdout) {
        errno = 0;
        if (std::fclose(file) != 0 && ok) {
            ok = false;
            code = errno;
        }
    }
    if (ok && !staged_.empty()) {
        errno = 0;
        ok = ::rename(staged_.c_str(), path_.c_str()) == 0;
        code = errno;
        if (ok) staged_.clear();
    }
    Discard();
    errno = ok ? 0 : code;
    return ok;
}

void OutputFile::Discard() {
    const int code = errno;
    if (file_ && file_ != stdout) (void)std::fclose(file_);  // what is in it is incomplete either way
    file_ = nullptr;
    if (!staged_.empty()) (void)::unlink(staged_.c_str());
    staged_.clear();
    errno = code;
}
