// Pins how the capture puts an output under its name: only when whole, replacing an earlier file only then
// (keeping its mode, and a link leading to it), leaving nothing when abandoned, and writing a pipe as it is.
#include "output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/command.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; a missing path gives an empty string, so comparing it to the
// expected text fails the test instead of throwing.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sorted so a test can compare the folder's whole listing to a fixed list; anything an output
// leaves beside its target shows up here.
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Several tests compare this folder's whole listing, so they count on it holding only what the
// test itself made.
class OutputFileTest : public ::testing::Test {
  protected:
    const fs::path dir_ = testing_support::ScratchFolder("output-file");
};

TEST_F(OutputFileTest, IsUnderItsNameOnlyOnceWhole) {
    const fs::path path = dir_ / "a.wav";
    OutputFile file;
    ASSERT_TRUE(file.Open(path.string()));
    // The flush moves the bytes out of the stdio buffer, so the check below is about the name
    // alone: the data is written, yet the path must not exist until Commit.
    ASSERT_EQ(std::fputs("whole", file.Stream()), 1);
    ASSERT_EQ(std::fflush(file.Stream()), 0);
    EXPECT_FALSE(fs::exists(path)) << "under its name before it was complete";
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadAll(path), "whole");
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"a.wav"}) << "something left beside it";
}

TEST_F(OutputFileTest, AnEarlierFileStaysWholeUntilReplacedAndItsModeIsKept) {
    const fs::path path = dir_ / "a.log";
    std::ofstream(path) << "earlier";
    // Mode 0640, unlike a default, so the check after Commit shows the replacement took the
    // earlier file's mode.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    OutputFile file;
    ASSERT_TRUE(file.Open(path.string()));
    ASSERT_EQ(std::fputs("later", file.Stream()), 1);
    ASSERT_EQ(std::fflush(file.Stream()), 0);
    EXPECT_EQ(ReadAll(path), "earlier");
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadAll(path), "later");
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(OutputFileTest, ThroughALinkTheFileItLeadsToIsReplaced) {
    fs::create_directory(dir_ / "real");
    std::ofstream(dir_ / "real" / "a.pcm") << "earlier";
    // The link is relative and resolves from its own folder; Commit must replace real/a.pcm, keep
    // link.pcm a link, and leave nothing else in real.
    fs::create_symlink("real/a.pcm", dir_ / "link.pcm");
    OutputFile file;
    ASSERT_TRUE(file.Open((dir_ / "link.pcm").string()));
    ASSERT_EQ(std::fputs("later", file.Stream()), 1);
    ASSERT_TRUE(file.Commit());
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.pcm"));
    EXPECT_EQ(ReadAll(dir_ / "real" / "a.pcm"), "later");
    EXPECT_EQ(Names(dir_ / "real"), std::vector<std::string>{"a.pcm"});
}

// Two ways to abandon: Discard, which leaves Stream null, and going out of scope without Commit;
// both objects are destroyed at the closing brace, before the folder is checked.
TEST_F(OutputFileTest, AbandonedLeavesNothing) {
    {
        OutputFile discarded;
        ASSERT_TRUE(discarded.Open((dir_ / "discarded.rgb").string()));
        ASSERT_EQ(std::fputs("part", discarded.Stream()), 1);
        discarded.Discard();
        EXPECT_EQ(discarded.Stream(), nullptr);
        OutputFile dropped;  // never committed: a run that ended some other way
        ASSERT_TRUE(dropped.Open((dir_ / "dropped.rgb").string()));
        ASSERT_EQ(std::fputs("part", dropped.Stream()), 1);
    }
    EXPECT_TRUE(fs::is_empty(dir_)) << testing::PrintToString(Names(dir_));
}

TEST_F(OutputFileTest, APipeIsWrittenAsItIs) {
    const fs::path pipe = dir_ / "stream";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string read;
    // The reader's open of a pipe blocks until a writer connects, so it runs on its own thread;
    // join returns only after it sees end of file, which needs the write end closed by Commit.
    std::thread reader([&] { read = ReadAll(pipe); });
    OutputFile file;
    ASSERT_TRUE(file.Open(pipe.string()));
    ASSERT_EQ(std::fputs("frames", file.Stream()), 1);
    ASSERT_TRUE(file.Commit());
    reader.join();
    EXPECT_EQ(read, "frames");
    // Still a pipe: Commit must not have put a file in its place.
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"stream"});
}

TEST_F(OutputFileTest, AFolderUnderTheNameIsRefusedAtOnce) {
    fs::create_directory(dir_ / "frame.png");
    OutputFile file;
    // Cleared first so the EISDIR checked below comes from Open; the folder is left untouched.
    errno = 0;
    EXPECT_FALSE(file.Open((dir_ / "frame.png").string()));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"frame.png"});
}

}  // namespace
