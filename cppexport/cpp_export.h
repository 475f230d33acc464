// Export of the translation as readable C++ sources.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "codegen/function_record.h"
#include "common/memory_timing.h"
#include "common/save_kind.h"
#include "converter/rom/rom_image.h"

namespace velmora {

// A file-system failure that ends the conversion.
struct CppExportFailure {
  std::string operation;  // "create_directories" or "copy_file"
  std::string message;    // system text and the paths involved
};

struct CppExportResult {
  std::vector<std::string> writtenFiles;  // UTF-8 paths of the sources, in writing order
  std::uint32_t functionCount = 0;
  std::uint32_t translatedInstructionCount = 0;
  std::optional<CppExportFailure> fatal;
};

// Writes the chunk files of `functionsPerChunk` functions each, the dispatch
// table with the ROM metadata, a copy of `romCopy` as "embedded_rom.bin" and
// the source that embeds it into `dir` (created with its parents); the ROM
// metadata records `saveKind`. The functions charge `timeModel`; under the
// flat model the metadata records it too, so the program runs the game with
// it. Only the directory creation and the ROM copy are checked; either
// failure is `fatal`.
CppExportResult ExportCppSources(const RomImage& rom, const std::vector<FunctionRecord>& functions,
                                 const std::filesystem::path& dir, const std::filesystem::path& romCopy,
                                 std::uint32_t functionsPerChunk, gba::SaveKind saveKind,
                                 gba::timing::TimeModel timeModel);

}  // namespace velmora
