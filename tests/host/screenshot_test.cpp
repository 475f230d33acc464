// Screenshots: the PNG, read back with libpng, holds the frame's pixels
// exactly, at the game's size or scaled; the file names follow the moment
// and never take an existing file's name.
#include <gtest/gtest.h>
#include <png.h>

#include <set>
#include <vector>

#include "runtime/host/capture/screenshot.h"
#include "runtime/hw/bus/gba_bus.h"

namespace gba {
namespace {

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<u8> rgb;
};

Decoded DecodePng(const std::vector<u8>& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Decoded out;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return out;
  image.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) out.rgb.clear();
  return out;
}

std::vector<u32> PatternFrame() {
  std::vector<u32> frame(kScreenWidth * kScreenHeight);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<u32>(i * 2654435761u) & 0x00FFFFFFu;
  return frame;
}

TEST(Screenshot, PngHoldsTheFrameAtEachScale) {
  const std::vector<u32> frame = PatternFrame();
  for (int scale : {1, 3}) {
    const Decoded png = DecodePng(EncodeScreenshotPng(frame, scale));
    ASSERT_EQ(png.width, kScreenWidth * scale);
    ASSERT_EQ(png.height, kScreenHeight * scale);
    ASSERT_EQ(png.rgb.size(), static_cast<std::size_t>(png.width * png.height * 3));
    for (int y = 0; y < png.height; ++y) {
      for (int x = 0; x < png.width; ++x) {
        const u32 pixel = frame[(y / scale) * kScreenWidth + x / scale];
        const u8* got = &png.rgb[(y * png.width + x) * 3];
        ASSERT_EQ(got[0] | got[1] << 8 | got[2] << 16, static_cast<int>(pixel)) << x << "," << y << " x" << scale;
      }
    }
  }
}

TEST(Screenshot, ScaleOutsideTheRangeIsClamped) {
  EXPECT_EQ(DecodePng(EncodeScreenshotPng(PatternFrame(), 0)).width, kScreenWidth);
  EXPECT_EQ(DecodePng(EncodeScreenshotPng(PatternFrame(), 99)).width, kScreenWidth * kMaxScreenshotScale);
  EXPECT_TRUE(EncodeScreenshotPng(std::vector<u32>(10), 1).empty());
}

TEST(Screenshot, NamesFollowTheMomentAndSkipTakenOnes) {
  std::tm t{};
  t.tm_year = 2027 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 4;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  std::set<std::filesystem::path> taken;
  auto exists = [&taken](const std::filesystem::path& p) { return taken.count(p) != 0; };
  const std::filesystem::path base = std::filesystem::path("dir") / "game";
  EXPECT_EQ(ScreenshotPath(base, t, exists), std::filesystem::path("dir") / "game-20270104-090507.png");
  taken.insert(ScreenshotPath(base, t, exists));
  EXPECT_EQ(ScreenshotPath(base, t, exists), std::filesystem::path("dir") / "game-20270104-090507-2.png");
}

}  // namespace
}  // namespace gba
