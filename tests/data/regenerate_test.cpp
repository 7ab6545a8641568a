// Owns the check that the committed pictures, font tables and icon are exactly what artgen writes,
// so nobody edits a generated file by hand or forgets to regenerate after changing a shape.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "content_files.h"

namespace {

constexpr const char* kGenerated[] = {"logo.pcx",       "bars.pcx",      "dimfont.pcx",    "litfont.pcx",
                                      "scrollfont.pcx", "titlefont.bin", "scrollfont.bin", "icon.ico",
                                      "icon-16.png",    "icon-32.png",   "icon-48.png",    "icon-64.png",
                                      "icon-128.png",   "icon-256.png"};

class Regenerate : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("lumetra-artgen-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    int Run(const std::string& args) {
        return std::system((std::string("\"") + ARTGEN_PATH + "\" " + args).c_str());
    }

    std::filesystem::path dir_;
};

TEST_F(Regenerate, WritesTheCommittedBytesOfEveryFile) {
    ASSERT_EQ(Run("\"" + dir_.string() + "\""), 0);
    for (const char* name : kGenerated) {
        SCOPED_TRACE(name);
        const auto committed = content::ReadBytes(content::DataDir() / name);
        const auto fresh = content::ReadBytes(dir_ / name);
        ASSERT_FALSE(committed.empty());
        EXPECT_EQ(fresh.size(), committed.size());
        EXPECT_TRUE(fresh == committed) << "regenerate with: artgen data";
    }
}

TEST_F(Regenerate, RefusesAMissingOutputDirectoryArgument) {
    const int status = Run("2>/dev/null");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
