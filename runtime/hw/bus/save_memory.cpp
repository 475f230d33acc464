// The battery save file: a raw image of the 64 KB save memory. Storing
// writes a complete temporary file beside the save and then renames it over
// the old one, so a crash or power loss mid-write keeps the previous save.
#include <fstream>

#include "common/file_replace.h"
#include "runtime/hw/bus/gba_bus.h"

namespace gba {
namespace {

namespace fs = std::filesystem;

constexpr u8 kErasedByte = 0xFF;

}  // namespace

bool GbaBus::LoadSave(const fs::path& path) {
  auto& save = mem_->save;
  save.fill(kErasedByte);
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  file.read(reinterpret_cast<char*>(save.data()), static_cast<std::streamsize>(save.size()));
  saveDirty = false;
  return true;
}

bool GbaBus::StoreSave(const fs::path& path) const { return ReplaceFileContents(path, mem_->save); }

}  // namespace gba
