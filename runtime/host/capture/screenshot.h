// Screenshots: the game's picture as a PNG file named after the game and the
// moment, "<game>-YYYYMMDD-HHMMSS.png" ("-2", "-3"... added when a file of
// that name exists, so no screenshot replaces another).
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "common/gba_types.h"

namespace gba {

constexpr int kMinScreenshotScale = 1;
constexpr int kMaxScreenshotScale = 8;

// The frame (240 x 160 pixels, red in the low byte, then green and blue) as
// PNG bytes, each pixel repeated `scale` times across and down (clamped to
// 1-8); empty if the encoder fails.
std::vector<u8> EncodeScreenshotPng(std::span<const u32> frame, int scale);

// The file for a screenshot taken at local time `local`, beside `gameBase`
// (the executable's path without its extension); `exists` says whether a
// path is taken.
std::filesystem::path ScreenshotPath(const std::filesystem::path& gameBase, const std::tm& local,
                                     const std::function<bool(const std::filesystem::path&)>& exists);

}  // namespace gba
