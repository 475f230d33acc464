#include "converter/bundle/bundle_writer.h"

#include <array>
#include <fstream>
#include <random>
#include <system_error>

#include "common/bundle_format.h"
#include "common/content_digest.h"
#include "common/file_replace.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

void Append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Adds the execute bit beside every read bit of the file's mode.
bool MarkRunnable(const fs::path& file) {
  std::error_code ec;
  const fs::perms mode = fs::status(file, ec).permissions();
  if (ec) return false;
  fs::perms run = fs::perms::none;
  if ((mode & fs::perms::owner_read) != fs::perms::none) run |= fs::perms::owner_exec;
  if ((mode & fs::perms::group_read) != fs::perms::none) run |= fs::perms::group_exec;
  if ((mode & fs::perms::others_read) != fs::perms::none) run |= fs::perms::others_exec;
  fs::permissions(file, run, fs::perm_options::add, ec);
  return !ec;
}

// A name beside the output that no other conversion picks at the same time.
fs::path TemporaryNameBeside(const fs::path& output) {
  std::random_device rd;
  const auto tag = std::to_string(std::uniform_int_distribution<std::uint64_t>{}(rd));
  fs::path tmp = output;
  tmp += ".part-" + tag;
  return tmp;
}

}  // namespace

namespace {

// The bundle as the pieces it is written from: encoded header (digest
// filled in), function table, then the code and the ROM where they already
// are, and the trailer. A 16 MiB ROM's bundle is never copied whole.
struct BundleParts {
  gba::bundle::HeaderBytes header;
  std::vector<std::uint8_t> table;
  std::span<const std::uint8_t> code;
  std::span<const std::uint8_t> rom;
  gba::bundle::TrailerBytes trailer;

  std::array<std::span<const std::uint8_t>, 5> Pieces() const { return {header, table, code, rom, trailer}; }
};

BundleParts MakeBundleParts(std::uint64_t runtimeImageSize, const RomImage& rom, std::string_view sourceFileUtf8,
                            const CompiledProgram& program, std::span<const std::uint8_t> romBytes,
                            gba::SaveKind saveKind) {
  namespace b = gba::bundle;
  BundleParts parts;
  parts.code = program.code.Bytes();
  parts.rom = romBytes;

  b::BundleHeader header;
  header.functionCount = static_cast<std::uint32_t>(program.table.size());
  header.translatedInstructionCount = program.translatedInstructionCount;
  header.codeSize = static_cast<std::uint32_t>(parts.code.size());
  header.romSize = static_cast<std::uint32_t>(romBytes.size());
  b::SetTextField(header.title, rom.title);
  b::SetTextField(header.gameCode, rom.gameCode);
  b::SetTextField(header.makerCode, rom.makerCode);
  b::SetTextField(header.sourceFile, sourceFileUtf8);
  header.saveKind = static_cast<std::uint32_t>(saveKind);
  header.timeModel = static_cast<std::uint32_t>(program.timeModel);

  parts.table.reserve(b::kTableEntrySize * program.table.size());
  for (const auto& entry : program.table) Append(parts.table, b::EncodeEntry(entry));

  // The digest covers header (digest field zero) to ROM, as BundleDigest reads it.
  gba::DigestBuilder digest;
  digest.Add(b::HeaderBytesForDigest(b::EncodeHeader(header)));
  digest.Add(parts.table);
  digest.Add(parts.code);
  digest.Add(parts.rom);
  header.digest = digest.Finish();
  parts.header = b::EncodeHeader(header);

  const std::uint64_t length = b::kHeaderSize + parts.table.size() + parts.code.size() + parts.rom.size() + b::kTrailerSize;
  parts.trailer = b::EncodeTrailer(b::BundleTrailer{runtimeImageSize, length});
  return parts;
}

}  // namespace

std::vector<std::uint8_t> BuildBundle(std::uint64_t runtimeImageSize, const RomImage& rom,
                                      std::string_view sourceFileUtf8, const CompiledProgram& program,
                                      std::span<const std::uint8_t> romBytes, gba::SaveKind saveKind) {
  const BundleParts parts = MakeBundleParts(runtimeImageSize, rom, sourceFileUtf8, program, romBytes, saveKind);
  std::vector<std::uint8_t> out;
  std::size_t size = 0;
  for (const auto piece : parts.Pieces()) size += piece.size();
  out.reserve(size);
  for (const auto piece : parts.Pieces()) Append(out, piece);
  return out;
}

WriteResult WriteStandaloneExecutable(const fs::path& outputPath, std::span<const std::uint8_t> runtimeImage,
                                      const RomImage& rom, std::string_view sourceFileUtf8,
                                      const CompiledProgram& program, std::span<const std::uint8_t> romBytes,
                                      gba::SaveKind saveKind, bool markRunnable) {
  const BundleParts parts = MakeBundleParts(runtimeImage.size(), rom, sourceFileUtf8, program, romBytes, saveKind);
  const fs::path tmp = TemporaryNameBeside(outputPath);
  std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
  if (!file) return WriteResult::CreateFailed;
  auto write = [&](std::span<const std::uint8_t> bytes) {
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  write(runtimeImage);
  for (const auto piece : parts.Pieces()) write(piece);
  file.close();
  std::error_code ignored;
  if (!file) {
    fs::remove(tmp, ignored);
    return WriteResult::WriteFailed;
  }
  if (markRunnable && !MarkRunnable(tmp)) {
    fs::remove(tmp, ignored);
    return WriteResult::WriteFailed;
  }
  if (!gba::MoveFileOver(tmp, outputPath)) {
    fs::remove(tmp, ignored);
    return WriteResult::CreateFailed;
  }
  return WriteResult::Ok;
}

}  // namespace velmora
