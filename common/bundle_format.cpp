#include "common/bundle_format.h"

#include <cstring>

namespace gba::bundle {
namespace {

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void Put64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t Get64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Get32(p)) | static_cast<std::uint64_t>(Get32(p + 4)) << 32;
}

bool HasMagic(const std::uint8_t* p) { return std::memcmp(p, kMagic.data(), kMagic.size()) == 0; }

template <std::size_t N>
void PutField(std::uint8_t* p, const std::array<char, N>& field) {
  std::memcpy(p, field.data(), N);
}

template <std::size_t N>
void GetField(const std::uint8_t* p, std::array<char, N>& field) {
  std::memcpy(field.data(), p, N);
}

// Header field positions.
constexpr std::size_t kOffVersion = 8;
constexpr std::size_t kOffFunctionCount = 12;
constexpr std::size_t kOffInstructionCount = 16;
constexpr std::size_t kOffCodeSize = 20;
constexpr std::size_t kOffRomSize = 24;
constexpr std::size_t kOffTitle = 28;
constexpr std::size_t kOffGameCode = 44;
constexpr std::size_t kOffMakerCode = 52;
constexpr std::size_t kOffSourceFile = 60;
constexpr std::size_t kOffSaveKind = 188;
constexpr std::size_t kOffDigest = 192;
constexpr std::size_t kOffTimeModel = 208;
constexpr std::size_t kOffCartHardware = 212;
static_assert(kOffSourceFile + kSourceFileFieldSize == kOffSaveKind);
static_assert(kOffDigest + kDigestSize == kOffTimeModel);
static_assert(kOffCartHardware + 4 == kHeaderSize);

}  // namespace

HeaderBytes EncodeHeader(const BundleHeader& h) {
  HeaderBytes b{};
  std::memcpy(b.data(), kMagic.data(), kMagic.size());
  Put32(&b[kOffVersion], h.version);
  Put32(&b[kOffFunctionCount], h.functionCount);
  Put32(&b[kOffInstructionCount], h.translatedInstructionCount);
  Put32(&b[kOffCodeSize], h.codeSize);
  Put32(&b[kOffRomSize], h.romSize);
  PutField(&b[kOffTitle], h.title);
  PutField(&b[kOffGameCode], h.gameCode);
  PutField(&b[kOffMakerCode], h.makerCode);
  PutField(&b[kOffSourceFile], h.sourceFile);
  Put32(&b[kOffSaveKind], h.saveKind);
  std::memcpy(&b[kOffDigest], h.digest.data(), kDigestSize);
  Put32(&b[kOffTimeModel], h.timeModel);
  Put32(&b[kOffCartHardware], h.cartHardware);
  return b;
}

bool DecodeHeader(const std::uint8_t* b, BundleHeader& h) {
  if (!HasMagic(b)) return false;
  h.version = Get32(b + kOffVersion);
  h.functionCount = Get32(b + kOffFunctionCount);
  h.translatedInstructionCount = Get32(b + kOffInstructionCount);
  h.codeSize = Get32(b + kOffCodeSize);
  h.romSize = Get32(b + kOffRomSize);
  GetField(b + kOffTitle, h.title);
  GetField(b + kOffGameCode, h.gameCode);
  GetField(b + kOffMakerCode, h.makerCode);
  GetField(b + kOffSourceFile, h.sourceFile);
  h.saveKind = Get32(b + kOffSaveKind);
  std::memcpy(h.digest.data(), b + kOffDigest, kDigestSize);
  h.timeModel = Get32(b + kOffTimeModel);
  h.cartHardware = Get32(b + kOffCartHardware);
  return true;
}

HeaderBytes HeaderBytesForDigest(const HeaderBytes& header) {
  HeaderBytes b = header;
  std::memset(&b[kOffDigest], 0, kDigestSize);
  return b;
}

Digest128 BundleDigest(std::span<const std::uint8_t> covered) {
  if (covered.size() < kHeaderSize) return DigestOf(covered);
  HeaderBytes header;
  std::memcpy(header.data(), covered.data(), kHeaderSize);
  DigestBuilder digest;
  digest.Add(HeaderBytesForDigest(header));
  digest.Add(covered.subspan(kHeaderSize));
  return digest.Finish();
}

void SealBundle(std::span<std::uint8_t> covered) {
  if (covered.size() < kHeaderSize) return;
  const Digest128 digest = BundleDigest(covered);
  std::memcpy(&covered[kOffDigest], digest.data(), kDigestSize);
}

EntryBytes EncodeEntry(const FunctionTableEntry& e) {
  EntryBytes b{};
  Put32(&b[0], e.startAddr);
  Put32(&b[4], e.endAddr);
  Put32(&b[8], e.codeOffset);
  b[12] = e.isThumb;
  return b;
}

FunctionTableEntry DecodeEntry(const std::uint8_t* b) {
  FunctionTableEntry e;
  e.startAddr = Get32(b);
  e.endAddr = Get32(b + 4);
  e.codeOffset = Get32(b + 8);
  e.isThumb = b[12];
  return e;
}

TrailerBytes EncodeTrailer(const BundleTrailer& t) {
  TrailerBytes b{};
  Put64(&b[0], t.bundleOffset);
  Put64(&b[8], t.bundleLength);
  std::memcpy(&b[16], kMagic.data(), kMagic.size());
  return b;
}

bool DecodeTrailer(const std::uint8_t* b, BundleTrailer& t) {
  if (!HasMagic(b + 16)) return false;
  t.bundleOffset = Get64(b);
  t.bundleLength = Get64(b + 8);
  return true;
}

}  // namespace gba::bundle
