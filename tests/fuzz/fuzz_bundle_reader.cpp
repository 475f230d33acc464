// libFuzzer target for the bundle reader: any byte string is offered as a
// converted executable. Whatever the bytes, loading must not crash, must not
// read outside the input and, when it succeeds, must leave every entry point
// inside the installed code block and the ROM as large as the header says.
//
// Build and run from the repository root (in a scratch folder: libFuzzer
// writes crash-* files into the current directory):
//   clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address -I. \
//     tests/fuzz/fuzz_bundle_reader.cpp runtime/core/bundle_loader.cpp \
//     runtime/core/exec_memory.cpp common/bundle_format.cpp -o fuzz_bundle_reader
//   ./fuzz_bundle_reader -max_total_time=60 [corpus folder]
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <sstream>
#include <string>

#include "runtime/core/bundle_loader.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool InsideCode(gba::RecompFunc fn, std::span<const std::uint8_t> code) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(fn);
  return !code.empty() && p >= code.data() && p < code.data() + code.size();
}

void CheckLoadedState(std::size_t inputSize) {
  const gba::RecompRomInfo& info = gba::GetRecompRomInfo();
  Require(std::strlen(info.title) <= 16 && std::strlen(info.gameCode) <= 8);
  Require(std::strlen(info.makerCode) <= 8 && std::strlen(info.sourceFile) <= 128);

  std::size_t romSize = 0;
  const std::uint8_t* rom = gba::GetEmbeddedRomData(romSize);
  Require(romSize == info.romSize && (rom != nullptr) == (romSize != 0) && romSize <= inputSize);

  const std::span<const std::uint8_t> code = gba::GetInstalledCode();
  Require(code.size() <= inputSize);
  const std::span<const gba::RecompEntry> table = gba::GetRecompEntries();
  Require(table.size() == info.functionCount);
  for (const gba::RecompEntry& e : table) {
    Require(InsideCode(e.fn, code));
    // Probe the lookup around every entry, in both modes.
    for (std::uint32_t key : {e.startAddr, e.startAddr | 1, e.endAddr, e.endAddr | 1, e.endAddr + 2}) {
      const gba::RecompFunc fn = gba::LookupRecompiledFunction(key);
      Require(fn == nullptr || InsideCode(fn, code));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  if (gba::LoadBundleFromStream(in, size)) {
    CheckLoadedState(size);
  } else {
    std::size_t romSize = 1;
    Require(gba::GetEmbeddedRomData(romSize) == nullptr && romSize == 0);
    Require(gba::GetRecompEntries().empty() && gba::GetInstalledCode().empty());
  }
  gba::FreeEmbeddedBundle();
  return 0;
}
