#include "common/file_replace.h"

#include <cstdio>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace gba {
namespace {

namespace fs = std::filesystem;

std::FILE* OpenForWriting(const fs::path& path) {
#if defined(_WIN32)
  return _wfopen(path.c_str(), L"wb");
#else
  return std::fopen(path.c_str(), "wb");
#endif
}

// Pushes the file's contents to the storage device, not just to the system.
bool SyncToDisk(std::FILE* file) {
#if defined(_WIN32)
  return _commit(_fileno(file)) == 0;
#else
  return fsync(fileno(file)) == 0;
#endif
}

// Writes all bytes, syncs and closes; true only when every step succeeded.
bool WriteAndClose(std::FILE* file, const void* data, std::size_t size) {
  bool ok = std::fwrite(data, 1, size, file) == size;
  ok = std::fflush(file) == 0 && ok;
  ok = ok && SyncToDisk(file);
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

bool Replace(const fs::path& path, const void* data, std::size_t size) {
  fs::path tmp = path;
  tmp += ".tmp";
  std::FILE* file = OpenForWriting(tmp);
  if (!file) return false;
  if (WriteAndClose(file, data, size) && MoveFileOver(tmp, path)) return true;
  std::error_code ignored;
  fs::remove(tmp, ignored);
  return false;
}

}  // namespace

bool MoveFileOver(const fs::path& from, const fs::path& to) {
#if defined(_WIN32)
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  std::error_code ec;
  fs::rename(from, to, ec);
  return !ec;
#endif
}

bool ReplaceFileContents(const fs::path& path, std::span<const std::uint8_t> bytes) {
  return Replace(path, bytes.data(), bytes.size());
}

bool ReplaceFileContents(const fs::path& path, std::string_view text) {
  return Replace(path, text.data(), text.size());
}

}  // namespace gba
