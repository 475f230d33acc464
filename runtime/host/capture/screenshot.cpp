#include "runtime/host/capture/screenshot.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "runtime/hw/bus/gba_bus.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include "stb_image_write.h"

namespace gba {
namespace {

constexpr int kChannels = 3;
// Beyond this many files of one second, the last name is used again.
constexpr int kMaxSameSecondShots = 1000;

void Append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<u8>*>(context);
  const u8* bytes = static_cast<const u8*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

std::vector<u8> EncodeScreenshotPng(std::span<const u32> frame, int scale) {
  scale = std::clamp(scale, kMinScreenshotScale, kMaxScreenshotScale);
  const int width = kScreenWidth * scale;
  const int height = kScreenHeight * scale;
  if (frame.size() < static_cast<std::size_t>(kScreenWidth * kScreenHeight)) return {};
  std::vector<u8> rgb(static_cast<std::size_t>(width * height * kChannels));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const u32 pixel = frame[static_cast<std::size_t>((y / scale) * kScreenWidth + x / scale)];
      u8* out = &rgb[static_cast<std::size_t>((y * width + x) * kChannels)];
      out[0] = static_cast<u8>(pixel);
      out[1] = static_cast<u8>(pixel >> 8);
      out[2] = static_cast<u8>(pixel >> 16);
    }
  }
  std::vector<u8> png;
  if (!stbi_write_png_to_func(Append, &png, width, height, kChannels, rgb.data(), width * kChannels)) return {};
  return png;
}

std::filesystem::path ScreenshotPath(const std::filesystem::path& gameBase, const std::tm& local,
                                     const std::function<bool(const std::filesystem::path&)>& exists) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::filesystem::path path;
  for (int n = 1; n <= kMaxSameSecondShots; ++n) {
    path = gameBase;
    path += stamp;
    if (n > 1) path += "-" + std::to_string(n);
    path += ".png";
    if (!exists(path)) break;
  }
  return path;
}

}  // namespace gba
