// The frame buffer as a binary PPM picture (P6, 240 x 160, red, green, blue
// per pixel, rows from the top), as the headless dump and the tests write it.
#pragma once

#include <string>
#include <vector>

#include "common/gba_types.h"
#include "runtime/hw/bus/gba_bus.h"

namespace gba {

inline std::string EncodePpm(const std::vector<u32>& frameBuffer) {
  std::string ppm = "P6\n" + std::to_string(kScreenWidth) + ' ' + std::to_string(kScreenHeight) + "\n255\n";
  ppm.reserve(ppm.size() + frameBuffer.size() * 3);
  for (u32 pixel : frameBuffer) {
    ppm.push_back(static_cast<char>(pixel & 0xFF));
    ppm.push_back(static_cast<char>((pixel >> 8) & 0xFF));
    ppm.push_back(static_cast<char>((pixel >> 16) & 0xFF));
  }
  return ppm;
}

}  // namespace gba
