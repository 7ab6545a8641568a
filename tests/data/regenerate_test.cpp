// Owns the check that the committed pictures, font tables and icon are exactly what artgen writes,
// so nobody edits a generated file by hand or forgets to regenerate after changing a shape.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "content_files.h"
#include "support/command.h"

namespace {

constexpr const char* kGenerated[] = {"logo.pcx",       "bars.pcx",      "dimfont.pcx",    "litfont.pcx",
                                      "scrollfont.pcx", "titlefont.bin", "scrollfont.bin", "icon.ico",
                                      "icon-16.png",    "icon-32.png",   "icon-48.png",    "icon-64.png",
                                      "icon-128.png",   "icon-192.png",  "icon-256.png",   "icon-512.png"};

TEST(Regenerate, WritesTheCommittedBytesOfEveryFile) {
    const std::filesystem::path dir = testing_support::ScratchRoot() / "artgen";
    const testing_support::Ran run = testing_support::Run({ARTGEN_PATH, dir.string()});
    ASSERT_EQ(run.status, 0) << run;
    for (const char* name : kGenerated) {
        SCOPED_TRACE(name);
        const auto committed = content::ReadBytes(content::DataDir() / name);
        const auto fresh = content::ReadBytes(dir / name);
        ASSERT_FALSE(committed.empty());
        EXPECT_EQ(fresh.size(), committed.size());
        EXPECT_TRUE(fresh == committed) << "regenerate with: artgen data";
    }
}

TEST(Regenerate, RefusesAMissingOutputDirectoryArgument) {
    const testing_support::Ran run = testing_support::Run({ARTGEN_PATH});
    EXPECT_EQ(run.status, 2) << run;
}

}  // namespace
