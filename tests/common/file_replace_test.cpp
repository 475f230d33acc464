// The player's files on disk: exclusive per-process temporary files, the
// clean-up of those of processes that no longer run, and reads that check
// what the path is and how large before reading.
#include "common/file_replace.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace gba {
namespace {

namespace fs = std::filesystem;

class FileReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("velmora_files_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// A process that has ended (and been waited for): its id is no longer in use.
std::uint32_t EndedProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return static_cast<std::uint32_t>(child);
}

TEST_F(FileReplaceTest, TemporaryNamesCarryTheProcessId) {
  EXPECT_EQ(TemporaryPathFor(dir_ / "game.sav", 4321), dir_ / "game.sav.4321.tmp");
  EXPECT_EQ(TemporaryPathFor(dir_ / "game.sav", 4321, 2), dir_ / "game.sav.4321.2.tmp");
  EXPECT_EQ(CurrentProcessId(), static_cast<std::uint32_t>(::getpid()));
  EXPECT_TRUE(ProcessRunning(CurrentProcessId()));
  EXPECT_FALSE(ProcessRunning(EndedProcessId()));
}

TEST_F(FileReplaceTest, ReplaceWritesTheFileAndLeavesNothingElse) {
  Write(dir_ / "game.sav", "old");
  ASSERT_TRUE(ReplaceFileContents(dir_ / "game.sav", std::string_view("new contents")));
  EXPECT_EQ(Read(dir_ / "game.sav"), "new contents");
  EXPECT_EQ(Names(), std::vector<std::string>{"game.sav"});
}

TEST_F(FileReplaceTest, FailuresCarryTheSystemsReason) {
  const FileResult noFolder = ReplaceFileContents(dir_ / "absent" / "game.sav", std::string_view("x"));
  EXPECT_FALSE(noFolder);
  EXPECT_EQ(noFolder.Reason(), "No such file or directory");
  fs::create_directory(dir_ / "game.sav");
  Write(dir_ / "game.sav" / "inside", "kept");
  const FileResult folder = ReplaceFileContents(dir_ / "game.sav", std::string_view("x"));
  EXPECT_EQ(folder.Reason(), "Is a directory");
  EXPECT_EQ(Read(dir_ / "game.sav" / "inside"), "kept");
  EXPECT_EQ(Names(), std::vector<std::string>{"game.sav"});
}

// Only the temporaries of this file whose process has ended go (and the
// unnumbered one of earlier versions); a running copy keeps its own.
TEST_F(FileReplaceTest, StartUpCleanUpRemovesOnlyTemporariesOfEndedProcesses) {
  const fs::path save = dir_ / "game.sav";
  const std::uint32_t ended = EndedProcessId();
  const pid_t running = ::fork();
  if (running == 0) {
    ::pause();
    ::_exit(0);
  }
  std::vector<std::string> kept = {
      "game.sav",
      "game.sav." + std::to_string(running) + ".tmp",
      "game.sav." + std::to_string(CurrentProcessId()) + ".tmp",
      "game.sav.x1.tmp",
      "game.sav..tmp",
      "game.sav." + std::to_string(ended) + "..tmp",
      "game.sav.new." + std::to_string(ended) + ".tmp",  // another file's
      "other.sav." + std::to_string(ended) + ".tmp",
  };
  for (const std::string& name : kept) Write(dir_ / name, "x");
  Write(dir_ / ("game.sav." + std::to_string(ended) + ".tmp"), "stale");
  Write(dir_ / ("game.sav." + std::to_string(ended) + ".3.tmp"), "stale");
  Write(dir_ / "game.sav.tmp", "stale");
  // A link at a stale name goes; what it points to stays.
  fs::create_directory(dir_ / "elsewhere");
  Write(dir_ / "elsewhere" / "victim", "not yours");
  fs::create_symlink(dir_ / "elsewhere" / "victim", dir_ / ("game.sav." + std::to_string(ended + 1000000) + ".tmp"));
  kept.push_back("elsewhere");

  EXPECT_EQ(RemoveStaleTemporaries(save), 4);
  EXPECT_EQ(Read(dir_ / "elsewhere" / "victim"), "not yours");
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  std::vector<std::string> want = kept;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Names(), want);
}

TEST_F(FileReplaceTest, ReadsCheckWhatThePathIsAndItsSizeFirst) {
  Write(dir_ / "small", "twelve bytes");
  const FileContents ok = ReadFileContents(dir_ / "small", 12);
  ASSERT_EQ(ok.status, ReadStatus::Ok);
  EXPECT_EQ(std::string(ok.bytes.begin(), ok.bytes.end()), "twelve bytes");

  const FileContents large = ReadFileContents(dir_ / "small", 11);
  EXPECT_EQ(large.status, ReadStatus::TooLarge);
  EXPECT_EQ(large.size, 12u);
  EXPECT_TRUE(large.bytes.empty());

  EXPECT_EQ(ReadFileContents(dir_ / "absent", 100).status, ReadStatus::Missing);
  fs::create_directory(dir_ / "folder");
  const FileContents folder = ReadFileContents(dir_ / "folder", 100);
  EXPECT_EQ(folder.status, ReadStatus::Failed);
  EXPECT_EQ(folder.Reason(), "Is a directory");

  // A pipe with no writer would block a plain open; it is refused at once.
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  const FileContents pipe = ReadFileContents(dir_ / "pipe", 100);
  EXPECT_EQ(pipe.status, ReadStatus::Failed);
  EXPECT_EQ(pipe.Reason(), "not a regular file");
}

TEST_F(FileReplaceTest, DirectWritesReportTheReason) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  ASSERT_TRUE(WriteFileContents(dir_ / "out.ppm", bytes));
  EXPECT_EQ(Read(dir_ / "out.ppm"), std::string("\1\2\3"));
  EXPECT_EQ(WriteFileContents(dir_ / "absent" / "out.ppm", bytes).Reason(), "No such file or directory");
}

}  // namespace
}  // namespace gba
