// The save file: the save chip's image (runtime/hw/cart_save).
#include "runtime/hw/bus/gba_bus.h"

namespace gba {

SaveFileLoad GbaBus::LoadSave(const std::filesystem::path& path) {
  SaveFileLoad load = save_.LoadFile(path);
  if (load) saveDirty = false;
  return load;
}

FileResult GbaBus::StoreSave(const std::filesystem::path& path) const { return save_.StoreFile(path); }

}  // namespace gba
