#include "cppexport/cpp_export.h"

#include <system_error>

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace

CppExportResult ExportCppSources(const RomImage& rom, const std::vector<FunctionRecord>& functions,
                                 const fs::path& dir, const fs::path& romCopy, std::uint32_t functionsPerChunk) {
  CppExportResult result;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    result.fatal = CppExportFailure{"create_directories", ec.message() + ": " + Utf8(dir)};
    return result;
  }
  result.functionCount = static_cast<std::uint32_t>(functions.size());
  for (const FunctionRecord& f : functions) {
    result.translatedInstructionCount += static_cast<std::uint32_t>(f.instructionAddresses.size());
  }
  const fs::path romOut = dir / "embedded_rom.bin";
  fs::copy_file(romCopy, romOut, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    result.fatal = CppExportFailure{"copy_file", ec.message() + ": " + Utf8(romCopy) + ", " + Utf8(romOut)};
  }
  return result;
}

}  // namespace velmora
