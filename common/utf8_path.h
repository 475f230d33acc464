// A path as UTF-8 bytes, for console messages and text files (the native
// form is UTF-16 on Windows).
#pragma once

#include <filesystem>
#include <string>

namespace gba {

inline std::string PathToUtf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace gba
