// The battery save file: a raw image of the 64 KB save memory. Storing
// writes a complete temporary file beside the save and then renames it over
// the old one, so a crash or power loss mid-write keeps the previous save.
#include <cstdio>
#include <fstream>
#include <system_error>

#include "runtime/hw/bus/gba_bus.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace gba {
namespace {

namespace fs = std::filesystem;

constexpr u8 kErasedByte = 0xFF;

fs::path TemporaryPathFor(const fs::path& path) {
  fs::path tmp = path;
  tmp += ".tmp";
  return tmp;
}

std::FILE* OpenForWriting(const fs::path& path) {
#if defined(_WIN32)
  return _wfopen(path.c_str(), L"wb");
#else
  return std::fopen(path.c_str(), "wb");
#endif
}

// Pushes the file's contents to the storage device, not just to the OS.
bool SyncToDisk(std::FILE* file) {
#if defined(_WIN32)
  return _commit(_fileno(file)) == 0;
#else
  return fsync(fileno(file)) == 0;
#endif
}

// Writes all bytes and closes the file; true only when every step succeeded.
bool WriteAndClose(std::FILE* file, std::span<const u8> bytes) {
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fflush(file) == 0 && ok;
  ok = ok && SyncToDisk(file);
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

bool MoveOver(const fs::path& from, const fs::path& to) {
#if defined(_WIN32)
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  std::error_code ec;
  fs::rename(from, to, ec);
  return !ec;
#endif
}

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

bool GbaBus::StoreSave(const fs::path& path) const {
  const fs::path tmp = TemporaryPathFor(path);
  std::FILE* file = OpenForWriting(tmp);
  if (!file) return false;
  if (WriteAndClose(file, mem_->save) && MoveOver(tmp, path)) return true;
  std::error_code ignored;
  fs::remove(tmp, ignored);
  return false;
}

}  // namespace gba
