// On-disk records of the bundle that follows the runtime image in every
// converted executable. All integers are little-endian; the encoders and
// decoders below are the only code that knows the byte positions.
//
// The bundle is the header, the function table, the native code, the ROM and
// the trailer, back to back. The header's version says which layout follows;
// a runtime reads only its own converter's layout, which is fine because
// every executable carries the runtime it was built with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/content_digest.h"

namespace gba::bundle {

constexpr std::string_view kMagic = "VLMRAOT1";
// Layout 2 added the digest (and the save chip kind before it) to layout 1,
// layout 3 the time model and the cartridge port's devices after the digest.
constexpr std::uint32_t kVersion = 3;

constexpr std::size_t kHeaderSize = 216;
constexpr std::size_t kTableEntrySize = 16;
constexpr std::size_t kTrailerSize = 24;

constexpr std::size_t kTitleFieldSize = 16;
constexpr std::size_t kGameCodeFieldSize = 8;
constexpr std::size_t kMakerCodeFieldSize = 8;
constexpr std::size_t kSourceFileFieldSize = 128;

// One translated function: its guest address range and where its native code starts.
struct FunctionTableEntry {
  std::uint32_t startAddr = 0;
  std::uint32_t endAddr = 0;
  std::uint32_t codeOffset = 0;
  std::uint8_t isThumb = 0;
};

struct BundleHeader {
  std::uint32_t version = kVersion;
  std::uint32_t functionCount = 0;
  std::uint32_t translatedInstructionCount = 0;
  std::uint32_t codeSize = 0;
  std::uint32_t romSize = 0;
  // Zero-filled text fields; the writer always leaves at least one zero byte.
  std::array<char, kTitleFieldSize> title{};
  std::array<char, kGameCodeFieldSize> gameCode{};
  std::array<char, kMakerCodeFieldSize> makerCode{};
  std::array<char, kSourceFileFieldSize> sourceFile{};
  std::uint32_t saveKind = 0;  // the cartridge's save chip, a gba::SaveKind code (common/save_kind.h)
  // XXH3-128 of the bundle from the header's first byte to the ROM's last,
  // read with this field as zero bytes (see BundleDigest).
  Digest128 digest{};
  // The time model the native code charges and the runtime runs the game
  // with, a gba::timing::TimeModel code (common/memory_timing.h).
  std::uint32_t timeModel = 0;
  // The devices on the cartridge's port, a gba::EncodeCartHardware code
  // (common/cart_hardware.h).
  std::uint32_t cartHardware = 0;
};

struct BundleTrailer {
  std::uint64_t bundleOffset = 0;
  std::uint64_t bundleLength = 0;
};

using HeaderBytes = std::array<std::uint8_t, kHeaderSize>;
using EntryBytes = std::array<std::uint8_t, kTableEntrySize>;
using TrailerBytes = std::array<std::uint8_t, kTrailerSize>;

HeaderBytes EncodeHeader(const BundleHeader& header);
EntryBytes EncodeEntry(const FunctionTableEntry& entry);
TrailerBytes EncodeTrailer(const BundleTrailer& trailer);

// Decoders return false when the record's magic is wrong.
bool DecodeHeader(const std::uint8_t* bytes, BundleHeader& out);
FunctionTableEntry DecodeEntry(const std::uint8_t* bytes);
bool DecodeTrailer(const std::uint8_t* bytes, BundleTrailer& out);

// The digest of `covered`, the bytes from the header's first to the ROM's
// last (trailer excluded), taking the header's digest field as zero. A span
// shorter than a header is digested as it is, and SealBundle leaves it alone.
Digest128 BundleDigest(std::span<const std::uint8_t> covered);
// The header's bytes as they enter the digest: the digest field zeroed.
HeaderBytes HeaderBytesForDigest(const HeaderBytes& header);
// Writes BundleDigest(covered) into the digest field at the start of `covered`.
void SealBundle(std::span<std::uint8_t> covered);

// Copies at most field size - 1 bytes of text into a zero-filled field.
template <std::size_t N>
void SetTextField(std::array<char, N>& field, std::string_view text) {
  field.fill(0);
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  for (std::size_t i = 0; i < n; ++i) field[i] = text[i];
}

// Text of a field up to its first zero byte or its full width.
template <std::size_t N>
std::string_view TextField(const std::array<char, N>& field) {
  std::size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return std::string_view(field.data(), n);
}

}  // namespace gba::bundle
