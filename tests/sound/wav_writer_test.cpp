// The WAV file: the exact 44-byte RIFF header and the little-endian samples.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/hw/sound/wav_writer.h"

namespace gba {
namespace {

namespace fs = std::filesystem;

class WavWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) /
          (std::string("velmora_wav_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<u8> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir;
};

TEST_F(WavWriterTest, TwoPairsAt44100) {
  const fs::path path = dir / "two.wav";
  const std::vector<s16> samples = {1, -1, 0x1234, -32768};
  ASSERT_TRUE(WriteWav(path, samples));
  const std::vector<u8> expected = {
      'R', 'I', 'F', 'F', 0x2C, 0x00, 0x00, 0x00,  // 36 + 8 data bytes
      'W', 'A', 'V', 'E',
      'f', 'm', 't', ' ', 0x10, 0x00, 0x00, 0x00,  // 16-byte format chunk
      0x01, 0x00,                                  // PCM
      0x02, 0x00,                                  // stereo
      0x44, 0xAC, 0x00, 0x00,                      // 44,100 Hz
      0x10, 0xB1, 0x02, 0x00,                      // 176,400 bytes per second
      0x04, 0x00,                                  // block alignment
      0x10, 0x00,                                  // 16 bits
      'd', 'a', 't', 'a', 0x08, 0x00, 0x00, 0x00,
      0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12, 0x00, 0x80,
  };
  EXPECT_EQ(ReadAll(path), expected);
}

TEST_F(WavWriterTest, EmptyDataAtAnotherRate) {
  const fs::path path = dir / "empty.wav";
  ASSERT_TRUE(WriteWav(path, {}, 22050));
  const std::vector<u8> expected = {
      'R', 'I', 'F', 'F', 0x24, 0x00, 0x00, 0x00, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
      0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x22, 0x56, 0x00, 0x00, 0x88, 0x58, 0x01, 0x00,
      0x04, 0x00, 0x10, 0x00, 'd', 'a', 't', 'a', 0x00, 0x00, 0x00, 0x00,
  };
  EXPECT_EQ(ReadAll(path), expected);
}

TEST_F(WavWriterTest, LongerDataSizesAndOverwrite) {
  const fs::path path = dir / "long.wav";
  ASSERT_TRUE(WriteWav(path, std::vector<s16>(100000, 7)));
  const std::vector<s16> samples(2 * 44100, -2);  // one second
  ASSERT_TRUE(WriteWav(path, samples));
  const std::vector<u8> bytes = ReadAll(path);
  ASSERT_EQ(bytes.size(), kWavHeaderBytes + 176400);
  const std::vector<u8> riffSize(bytes.begin() + 4, bytes.begin() + 8);
  const std::vector<u8> dataSize(bytes.begin() + 40, bytes.begin() + 44);
  EXPECT_EQ(riffSize, (std::vector<u8>{0x34, 0xB1, 0x02, 0x00}));  // 176,436
  EXPECT_EQ(dataSize, (std::vector<u8>{0x10, 0xB1, 0x02, 0x00}));  // 176,400
  EXPECT_EQ(bytes.back(), 0xFF);
}

TEST_F(WavWriterTest, RefusesAnOddSampleCountWithoutCreatingAFile) {
  const fs::path path = dir / "odd.wav";
  const std::vector<s16> samples = {1, 2, 3};
  EXPECT_FALSE(WriteWav(path, samples));
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(WavWriterTest, UnwritablePathFails) {
  const std::vector<s16> samples = {1, 2};
  EXPECT_FALSE(WriteWav(dir / "missing" / "out.wav", samples));
}

}  // namespace
}  // namespace gba
