// Finds the bundle at the end of the running executable, installs its native
// code in executable memory and serves the function table and ROM bytes.
// The loaded state lives from program start to program end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <span>

#include "common/abi.h"
#include "common/gba_types.h"
#include "runtime/core/gba_cpu.h"
#include "runtime/core/helper_table.h"

namespace gba {

using RecompFunc = bool(VLM_MSABI*)(GbaCpu*, const RuntimeHelperTable*);

struct RecompEntry {
  u32 startAddr = 0;
  u32 endAddr = 0;
  u8 isThumb = 0;
  RecompFunc fn = nullptr;
};

struct RecompRomInfo {
  const char* title = "";
  const char* gameCode = "";
  const char* makerCode = "";
  const char* sourceFile = "";
  u32 romSize = 0;
  u32 functionCount = 0;
  u32 translatedInstructionCount = 0;
};

// Loads the bundle appended to the running executable.
bool LoadEmbeddedBundle();
// Loads the bundle appended to another file (the native developer runtime).
bool LoadBundleFromFile(const std::filesystem::path& file);
// Loads the bundle at the end of the first `streamSize` bytes of `in`. Every
// load first releases what an earlier one installed; a failed load leaves
// nothing loaded.
bool LoadBundleFromStream(std::istream& in, u64 streamSize);
void FreeEmbeddedBundle();

const u8* GetEmbeddedRomData(std::size_t& outSize);
const RecompRomInfo& GetRecompRomInfo();
// Bit 0 of the argument selects the mode (1 Thumb); null when no translated
// function covers the address.
RecompFunc LookupRecompiledFunction(u32 addrWithModeBit);

// The installed function table in file order, and the executable code block
// its entries point into (both empty when nothing is loaded).
std::span<const RecompEntry> GetRecompEntries();
std::span<const u8> GetInstalledCode();

// Full path of the running executable; empty on failure.
std::filesystem::path RunningExecutablePath();

}  // namespace gba
