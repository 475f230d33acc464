// Builds small cartridge images in memory for converter tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

namespace velmora::testing {

class RomFixture {
 public:
  explicit RomFixture(std::size_t size = 192) : bytes_(size, 0) {
    if (size > 0xB2) bytes_[0xB2] = 0x96;
  }

  RomFixture& Title(std::string_view t) { return Text(0xA0, 12, t); }
  RomFixture& GameCode(std::string_view t) { return Text(0xAC, 4, t); }
  RomFixture& MakerCode(std::string_view t) { return Text(0xB0, 2, t); }
  RomFixture& Byte(std::size_t off, std::uint8_t v) { return bytes_[off] = v, *this; }
  RomFixture& Half(std::size_t off, std::uint16_t v) {
    bytes_[off] = static_cast<std::uint8_t>(v);
    bytes_[off + 1] = static_cast<std::uint8_t>(v >> 8);
    return *this;
  }
  RomFixture& Word(std::size_t off, std::uint32_t v) {
    Half(off, static_cast<std::uint16_t>(v));
    return Half(off + 2, static_cast<std::uint16_t>(v >> 16));
  }

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

  void WriteTo(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
  }

 private:
  RomFixture& Text(std::size_t off, std::size_t len, std::string_view t) {
    std::memset(&bytes_[off], 0, len);
    std::memcpy(&bytes_[off], t.data(), t.size() < len ? t.size() : len);
    return *this;
  }
  std::vector<std::uint8_t> bytes_;
};

}  // namespace velmora::testing
