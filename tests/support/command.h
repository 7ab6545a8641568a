// Owns running other programs from a test: the test process's own scratch folder, a program run to its end
// or started and waited for later (its exit status, the signal that ended it, what it printed on stdout and
// stderr), lumetra-capture run the same way by every suite, and the first number a command prints (a
// duration from ffprobe or soxi, say).
//
//   const Ran run = RunCapture({"--seconds", "2", "--wav", (ScratchFolder("wav") / "a.wav").string()});
//   ASSERT_EQ(run.status, 0) << run;
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

namespace command_detail {

struct Root {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("lumetra-test-" + std::to_string(::getpid()));
    Root() {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~Root() {
        // A test may have taken away its own permissions to see a write fail; give them back to remove it.
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 path, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path, ec);
    }
};

inline std::string ReadAndRemove(const std::filesystem::path& file) {
    std::string text;
    {
        std::ifstream in(file, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return text;
}

}  // namespace command_detail

// This test process's scratch folder, TMPDIR/lumetra-test-PID: made at its first use, removed with
// everything in it when the process ends. Nothing a test writes outside the build goes anywhere else.
inline const std::filesystem::path& ScratchRoot() {
    static const command_detail::Root root;
    return root.path;
}

// A folder of the scratch folder, made afresh (emptied if it was there).
inline std::filesystem::path ScratchFolder(const std::string& name) {
    const std::filesystem::path folder = ScratchRoot() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// How a program ended, and what it printed.
struct Ran {
    int status = -1;  // its exit status; -1 when a signal ended it
    int signal = 0;   // the signal that ended it; 0 when it exited
    std::string out;  // all it wrote on standard output
    std::string err;  // and on standard error
};

inline std::ostream& operator<<(std::ostream& os, const Ran& ran) {
    os << (ran.signal ? "ended by signal " + std::to_string(ran.signal)
                      : "exit " + std::to_string(ran.status));
    if (!ran.out.empty()) os << "\n--- stdout:\n" << ran.out;
    if (!ran.err.empty()) os << "\n--- stderr:\n" << ran.err;
    return os;
}

struct RunOptions {
    // Runs in the new process just before the program starts: a limit (setrlimit), a signal's
    // disposition. Only what is safe between fork and exec.
    std::function<void()> before_start;
};

// A program started with Start and not yet waited for. Going out of scope unwaited, it is killed.
class Process {
  public:
    Process(Process&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), out_(std::move(other.out_)), err_(std::move(other.err_)) {}
    Process& operator=(Process&&) = delete;
    ~Process() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        Wait();
    }

    pid_t pid() const { return pid_; }
    void Signal(int signal) const { ::kill(pid_, signal); }

    // Waits for the program to end. A program that could not be started ends with status 127, as in a shell.
    Ran Wait() {
        Ran ran;
        if (pid_ <= 0) {
            ran.status = 127;
            ran.err = "could not start the process";
            return ran;
        }
        int raw = 0;
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        if (WIFEXITED(raw)) ran.status = WEXITSTATUS(raw);
        if (WIFSIGNALED(raw)) ran.signal = WTERMSIG(raw);
        ran.out = command_detail::ReadAndRemove(out_);
        ran.err = command_detail::ReadAndRemove(err_);
        return ran;
    }

  private:
    friend Process Start(const std::vector<std::string>&, const RunOptions&);
    Process(pid_t pid, std::filesystem::path out, std::filesystem::path err)
        : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}
    pid_t pid_;
    std::filesystem::path out_, err_;
};

// Starts argv[0] (looked up on PATH when it has no slash) with the arguments that follow, standard input
// empty, its two outputs gathered in the scratch folder.
inline Process Start(const std::vector<std::string>& argv, const RunOptions& options = {}) {
    static int runs = 0;
    const std::string base = (ScratchRoot() / ("run-" + std::to_string(++runs))).string();
    const std::string out = base + ".out", err = base + ".err";
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0) ::_exit(127);
        ::dup2(in, STDIN_FILENO);
        ::dup2(o, STDOUT_FILENO);
        ::dup2(e, STDERR_FILENO);
        if (options.before_start) options.before_start();
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return Process(pid, out, err);
}

// Runs a program to its end.
inline Ran Run(const std::vector<std::string>& argv, const RunOptions& options = {}) {
    return Start(argv, options).Wait();
}

// Runs a bash command line to its end: for pipes, `$PIPESTATUS` and the like.
inline Ran RunShell(const std::string& command) {
    return Run({"bash", "-c", command});
}

// A word for a shell command line: in single quotes, any single quote in it kept.
inline std::string ShellWord(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// lumetra-capture, as built beside the tests.
inline std::string CapturePath() {
    return std::string(LUMETRA_BINARY_DIR) + "/lumetra-capture";
}

// lumetra-capture --dir DIR ARGUMENTS...: the run with its modules from DIR, by default the source tree's.
inline Process StartCapture(const std::vector<std::string>& arguments,
                            const std::filesystem::path& dir = LUMETRA_SOURCE_DIR,
                            const RunOptions& options = {}) {
    std::vector<std::string> argv = {CapturePath(), "--dir", dir.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return Start(argv, options);
}
inline Ran RunCapture(const std::vector<std::string>& arguments,
                      const std::filesystem::path& dir = LUMETRA_SOURCE_DIR, const RunOptions& options = {}) {
    return StartCapture(arguments, dir, options).Wait();
}

// The first number a bash command line prints: -1 when it prints nothing.
inline double FirstNumberPrinted(const std::string& command) {
    const Ran ran = RunShell(command);
    return ran.out.empty() ? -1 : std::atof(ran.out.c_str());
}

}  // namespace testing_support
