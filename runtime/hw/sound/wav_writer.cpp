#include "runtime/hw/sound/wav_writer.h"

#include <array>
#include <bit>
#include <limits>
#include <system_error>
#include <vector>

namespace gba {
namespace {

static_assert(std::endian::native == std::endian::little, "samples are written in host byte order");

constexpr u32 kFmtChunkBytes = 16;
constexpr u16 kFormatPcm = 1;
// RIFF size field: everything after itself, i.e. the header's remaining
// 36 bytes plus the data.
constexpr u32 kRiffSizeOverhead = kWavHeaderBytes - 8;

class HeaderBuilder {
 public:
  void Tag(const char (&fourcc)[5]) {
    for (int i = 0; i < 4; ++i) bytes_[size_++] = static_cast<u8>(fourcc[i]);
  }
  void U16(u16 v) {
    for (int i = 0; i < 2; ++i) bytes_[size_++] = static_cast<u8>(v >> (8 * i));
  }
  void U32(u32 v) {
    for (int i = 0; i < 4; ++i) bytes_[size_++] = static_cast<u8>(v >> (8 * i));
  }
  const std::array<u8, kWavHeaderBytes>& Bytes() const { return bytes_; }

 private:
  std::array<u8, kWavHeaderBytes> bytes_{};
  std::size_t size_ = 0;
};

}  // namespace

FileResult WriteWav(const std::filesystem::path& path, std::span<const s16> interleavedStereo, u32 sampleRate) {
  if (interleavedStereo.size() % kOutputChannels != 0) return {std::make_error_code(std::errc::invalid_argument)};
  const u64 dataBytes = u64{interleavedStereo.size()} * sizeof(s16);
  const u64 byteRate = u64{sampleRate} * kOutputBlockAlign;
  if (dataBytes > std::numeric_limits<u32>::max() - kRiffSizeOverhead || byteRate > std::numeric_limits<u32>::max()) {
    return {std::make_error_code(std::errc::file_too_large)};
  }

  HeaderBuilder header;
  header.Tag("RIFF");
  header.U32(static_cast<u32>(dataBytes) + kRiffSizeOverhead);
  header.Tag("WAVE");
  header.Tag("fmt ");
  header.U32(kFmtChunkBytes);
  header.U16(kFormatPcm);
  header.U16(kOutputChannels);
  header.U32(sampleRate);
  header.U32(static_cast<u32>(byteRate));
  header.U16(kOutputBlockAlign);
  header.U16(kOutputBitsPerSample);
  header.Tag("data");
  header.U32(static_cast<u32>(dataBytes));

  std::vector<u8> bytes(header.Bytes().begin(), header.Bytes().end());
  const auto* samples = reinterpret_cast<const u8*>(interleavedStereo.data());
  bytes.insert(bytes.end(), samples, samples + dataBytes);
  return WriteFileContents(path, bytes);
}

}  // namespace gba
