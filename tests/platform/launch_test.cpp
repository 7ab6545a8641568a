// Pins the real program's command line and where an installed copy looks for its data: an installed layout
// is found from the executable's own folder wherever it was moved, a build tree is not mistaken for one.
#include "launch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One command line and what it must give: the arguments after the program's name, the action,
// whether the windowed mode was asked for, and the error text, empty when there is none. The name
// becomes the test's own name.
struct CommandLineCase {
    std::string name;
    std::vector<const char*> args;
    LaunchRequest::Action action;
    bool windowed;
    std::string error;
};

// Lets a failing case print as the command a user would have typed, e.g. "lumetra --windowed -x".
void PrintTo(const CommandLineCase& c, std::ostream* out) {
    *out << "lumetra";
    for (const char* arg : c.args) *out << " " << arg;
}

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, IsReadAsAUserMeansIt) {
    const CommandLineCase& c = GetParam();
    // The program's name goes first, as the system passes it, so the cases list only what follows
    // it.
    std::vector<const char*> argv = {"lumetra"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const LaunchRequest request = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(request.action, c.action);
    EXPECT_EQ(request.windowed, c.windowed);
    EXPECT_EQ(request.error, c.error);
}

using Action = LaunchRequest::Action;
// Together the cases fix the rules: a repeated --windowed is harmless, --windowed is still
// reported when a later option ends in Version or Usage, a help option met before a bad one wins,
// and the error names the offending argument as given.
INSTANTIATE_TEST_SUITE_P(
    Launch, CommandLine,
    ::testing::Values(
        CommandLineCase{"Nothing", {}, Action::Run, false, ""},
        CommandLineCase{"Windowed", {"--windowed"}, Action::Run, true, ""},
        CommandLineCase{"WindowedTwice", {"--windowed", "--windowed"}, Action::Run, true, ""},
        CommandLineCase{"Help", {"--help"}, Action::Help, false, ""},
        CommandLineCase{"ShortHelp", {"-h"}, Action::Help, false, ""},
        CommandLineCase{"VersionAfterWindowed", {"--windowed", "--version"}, Action::Version, true, ""},
        CommandLineCase{"HelpBeforeABadOption", {"--help", "--bogus"}, Action::Help, false, ""},
        CommandLineCase{"UnknownOption", {"--bogus"}, Action::Usage, false, "unknown option --bogus"},
        CommandLineCase{
            "BadOptionAfterWindowed", {"--windowed", "-x"}, Action::Usage, true, "unknown option -x"},
        CommandLineCase{"StrayArgument", {"mods"}, Action::Usage, false, "unexpected argument mods"}),
    [](const ::testing::TestParamInfo<CommandLineCase>& test) { return test.param.name; });

class DataDir : public ::testing::Test {
  protected:
    void SetUp() override {
        // Named by the process id so two test processes running at once do not share a folder;
        // leftovers with the same name are cleared first.
        root_ = fs::temp_directory_path() / ("lumetra-launch-" + std::to_string(::getpid()));
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    // Makes a one-byte file and its folders, and returns its path so it can stand for the
    // executable.
    fs::path Touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
        return file;
    }
    fs::path root_;
};

TEST_F(DataDir, IsFoundBesideAnInstalledProgramWhereverThePrefixIs) {
    const fs::path exe = Touch(root_ / "prefix/bin/lumetra");
    Touch(root_ / "prefix/share/lumetra/mods/river.mod");
    // bin/lumetra with ../share/lumetra gives prefix/share/lumetra; paths compare element by
    // element, so the answer must come back without "bin/.." in it.
    EXPECT_EQ(InstalledDataDir(exe, "../share/lumetra"), root_ / "prefix/share/lumetra");

    // After the move only the new location is passed, so nothing found for the old one may be
    // reused.
    fs::rename(root_ / "prefix", root_ / "moved");
    EXPECT_EQ(InstalledDataDir(root_ / "moved/bin/lumetra", "../share/lumetra"),
              root_ / "moved/share/lumetra");
}

TEST_F(DataDir, IsNotFoundForABuildTreeOrAnIncompleteInstall) {
    // A build tree: the program in build/, the modules in the repository's mods/.
    const fs::path built = Touch(root_ / "repo/build/lumetra");
    Touch(root_ / "repo/mods/river.mod");
    // build/../share/lumetra does not exist, so the repository's mods/ beside build/ is not taken
    // for installed data.
    EXPECT_EQ(InstalledDataDir(built, "../share/lumetra"), fs::path());
    // A data folder without its modules.
    const fs::path exe = Touch(root_ / "prefix/bin/lumetra");
    fs::create_directories(root_ / "prefix/share/lumetra");
    // The data folder exists but holds no mods/river.mod, and the folder alone is not enough.
    EXPECT_EQ(InstalledDataDir(exe, "../share/lumetra"), fs::path());
    // The system could not say where the program is.
    EXPECT_EQ(InstalledDataDir(fs::path(), "../share/lumetra"), fs::path());
}

TEST(OwnExecutable, IsTheRunningProgramsFile) {
    const fs::path self = OwnExecutable();
    ASSERT_FALSE(self.empty());
    EXPECT_TRUE(self.is_absolute());
    // The test binary is platform_tests, so the answer names this process's own file.
    EXPECT_EQ(self.filename(), "platform_tests");
}

}  // namespace
