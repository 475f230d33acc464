// The battery save file: loading missing, short and long files, the store
// round trip, and failed stores that must leave the old file and no
// temporary file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/file_replace.h"
#include "runtime/hw/bus/gba_bus.h"

namespace gba {
namespace {

namespace fs = std::filesystem;

// The bus starts with battery RAM of a 64 KB image.
constexpr std::size_t kSaveSize = SaveImageSize(SaveKind::kLegacyRam);

class SaveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() /
          ("velmora_save_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  static void WriteFile(const fs::path& path, const std::vector<u8>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static std::vector<u8> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static std::vector<u8> Pattern(std::size_t size, u8 seed) {
    std::vector<u8> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<u8>(seed + i * 13 + (i >> 8));
    return bytes;
  }
  std::vector<u8> SaveBytes() { return {bus.SaveMemory().begin(), bus.SaveMemory().end()}; }
  std::vector<fs::path> Entries() const {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir;
  GbaBus bus;
};

TEST_F(SaveFileTest, MissingFileLeavesErasedMemoryAndReturnsFalse) {
  bus.SaveMemory()[10] = 0x12;
  bus.saveDirty = true;
  EXPECT_FALSE(bus.LoadSave(dir / "missing.sav"));
  EXPECT_EQ(SaveBytes(), std::vector<u8>(kSaveSize, 0xFF));
}

// Files of various lengths: the first 64 KB are loaded, the rest stays 0xFF.
TEST_F(SaveFileTest, LoadsUpTo64KilobytesAndErasesTheRest) {
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, kSaveSize - 1, kSaveSize, std::size_t{70000}}) {
    SCOPED_TRACE(size);
    const std::vector<u8> file = Pattern(size, 3);
    WriteFile(dir / "game.sav", file);
    bus.SaveMemory()[kSaveSize - 1] = 0x00;
    bus.saveDirty = true;

    EXPECT_TRUE(bus.LoadSave(dir / "game.sav"));
    std::vector<u8> expected(kSaveSize, 0xFF);
    std::copy_n(file.begin(), std::min(size, kSaveSize), expected.begin());
    EXPECT_EQ(SaveBytes(), expected);
    EXPECT_FALSE(bus.saveDirty);
  }
}

TEST_F(SaveFileTest, StoreWritesExactlyTheSaveMemoryAndLoadsBack) {
  const std::vector<u8> contents = Pattern(kSaveSize, 7);
  std::copy(contents.begin(), contents.end(), bus.SaveMemory().begin());
  const fs::path path = dir / "game.sav";
  WriteFile(path, Pattern(100000, 1));  // an older, longer file is replaced whole

  ASSERT_TRUE(bus.StoreSave(path));
  EXPECT_EQ(ReadFile(path), contents);
  EXPECT_EQ(Entries(), std::vector<fs::path>{"game.sav"});

  GbaBus other;
  EXPECT_TRUE(other.LoadSave(path));
  EXPECT_TRUE(std::equal(contents.begin(), contents.end(), other.SaveMemory().begin()));
}

TEST_F(SaveFileTest, StoreCreatesANewFileWithANonAsciiName) {
  const fs::path path = dir / fs::path(u8"Jogo \u00e7\u00e3o \u20ac.sav");
  bus.SaveMemory()[0] = 0x5A;
  ASSERT_TRUE(bus.StoreSave(path));
  const std::vector<u8> stored = ReadFile(path);
  ASSERT_EQ(stored.size(), kSaveSize);
  EXPECT_EQ(stored[0], 0x5A);
  EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(SaveFileTest, StoreDoesNotTouchSaveDirty) {
  bus.Write8(0x0E000000, 1);
  ASSERT_TRUE(bus.StoreSave(dir / "game.sav"));
  EXPECT_TRUE(bus.saveDirty);
}

TEST_F(SaveFileTest, FailsWhenTheParentIsARegularFile) {
  const std::vector<u8> blocker = Pattern(50, 9);
  WriteFile(dir / "blocker", blocker);
  EXPECT_FALSE(bus.StoreSave(dir / "blocker" / "game.sav"));
  EXPECT_EQ(ReadFile(dir / "blocker"), blocker);
  EXPECT_EQ(Entries(), std::vector<fs::path>{"blocker"});
}

TEST_F(SaveFileTest, FailsWhenTheSavePathIsADirectoryAndRemovesTheTemporaryFile) {
  const fs::path path = dir / "game.sav";
  fs::create_directory(path);
  WriteFile(path / "inside", {1, 2, 3});
  EXPECT_FALSE(bus.StoreSave(path));
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(ReadFile(path / "inside"), (std::vector<u8>{1, 2, 3}));
  EXPECT_EQ(Entries(), std::vector<fs::path>{"game.sav"});
}

// Something this process may not remove at its temporary name (a folder):
// it stays, and the next name of this process is used.
TEST_F(SaveFileTest, ATakenTemporaryNameIsLeftAndTheNextOneUsed) {
  const fs::path path = dir / "game.sav";
  WriteFile(path, Pattern(kSaveSize, 42));
  const fs::path tmp = TemporaryPathFor(path, CurrentProcessId());
  fs::create_directory(tmp);
  bus.SaveMemory()[0] = 0x44;

  ASSERT_TRUE(bus.StoreSave(path));
  EXPECT_EQ(ReadFile(path)[0], 0x44);
  EXPECT_TRUE(fs::is_directory(tmp)) << "not ours to remove";
  EXPECT_EQ(Entries().size(), 2u);
}

// When every name of this process is taken the store fails and the old save stays.
TEST_F(SaveFileTest, FailureToCreateAnyTemporaryFileKeepsTheOldSave) {
  const fs::path path = dir / "game.sav";
  const std::vector<u8> old = Pattern(kSaveSize, 42);
  WriteFile(path, old);
  for (std::uint32_t k = 0; k < 8; ++k) fs::create_directory(TemporaryPathFor(path, CurrentProcessId(), k));
  const FileResult result = bus.StoreSave(path);
  EXPECT_FALSE(result);
  EXPECT_EQ(result.Reason(), "File exists");
  EXPECT_EQ(ReadFile(path), old);
}

TEST_F(SaveFileTest, AStaleTemporaryFileIsReplaced) {
  const fs::path path = dir / "game.sav";
  WriteFile(TemporaryPathFor(path, CurrentProcessId()), Pattern(10, 0));
  bus.SaveMemory()[1] = 0x77;
  ASSERT_TRUE(bus.StoreSave(path));
  EXPECT_EQ(ReadFile(path).size(), kSaveSize);
  EXPECT_EQ(ReadFile(path)[1], 0x77);
  EXPECT_EQ(Entries(), std::vector<fs::path>{"game.sav"});
}

// A link planted at the temporary name is never written through: the link
// itself goes and the file it points to stays as it was.
TEST_F(SaveFileTest, ALinkAtTheTemporaryNameIsNotFollowed) {
  const fs::path path = dir / "game.sav";
  const std::vector<u8> victim = Pattern(20, 5);
  WriteFile(dir / "victim", victim);
  fs::create_symlink(dir / "victim", TemporaryPathFor(path, CurrentProcessId()));
  bus.SaveMemory()[0] = 0x33;
  ASSERT_TRUE(bus.StoreSave(path));
  EXPECT_EQ(ReadFile(dir / "victim"), victim);
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(ReadFile(path)[0], 0x33);
  EXPECT_EQ(Entries(), (std::vector<fs::path>{"game.sav", "victim"}));
}

// What a longer file holds beyond the chip (another emulator's clock, say)
// is written back after the image, never cut off.
TEST_F(SaveFileTest, ALongerFileKeepsItsTailWhenWrittenBack) {
  const fs::path path = dir / "game.sav";
  const std::vector<u8> file = Pattern(kSaveSize + 16, 9);
  WriteFile(path, file);
  ASSERT_TRUE(bus.LoadSave(path));
  bus.SaveMemory()[5] = 0xAB;
  ASSERT_TRUE(bus.StoreSave(path));
  std::vector<u8> expected = file;
  expected[5] = 0xAB;
  EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(SaveFileTest, AFolderOrAnOversizedFileIsRefusedWithItsReason) {
  fs::create_directory(dir / "folder.sav");
  const SaveFileLoad folder = bus.LoadSave(dir / "folder.sav");
  EXPECT_EQ(folder.status, SaveFileLoad::Status::Unreadable);
  EXPECT_EQ(folder.reason, "Is a directory");
  {
    std::ofstream big(dir / "big.sav", std::ios::binary);
    big.seekp(static_cast<std::streamoff>(kMaxSaveFileSize));
    big.put('x');
  }
  bus.SaveMemory()[0] = 0;
  EXPECT_EQ(bus.LoadSave(dir / "big.sav").status, SaveFileLoad::Status::TooLarge);
  EXPECT_EQ(SaveBytes(), std::vector<u8>(kSaveSize, 0xFF));
  EXPECT_EQ(bus.LoadSave(dir / "absent.sav").status, SaveFileLoad::Status::Missing);
}

}  // namespace
}  // namespace gba
