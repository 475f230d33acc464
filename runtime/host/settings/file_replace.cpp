#include "runtime/host/settings/file_replace.h"

#include <cstdio>
#include <system_error>

#include "runtime/host/settings/file_replace_platform.h"

namespace gba {
namespace {

namespace fs = std::filesystem;

fs::path TemporaryPathFor(const fs::path& path) {
  fs::path tmp = path;
  tmp += ".tmp";
  return tmp;
}

// Writes all bytes, syncs and closes; true only when every step succeeded.
bool WriteAndClose(std::FILE* file, std::string_view bytes) {
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fflush(file) == 0 && ok;
  ok = ok && file_replace::SyncToDisk(file);
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

}  // namespace

bool ReplaceFileContents(const fs::path& path, std::string_view bytes) {
  const fs::path tmp = TemporaryPathFor(path);
  std::FILE* file = file_replace::OpenForWriting(tmp);
  if (!file) return false;
  if (WriteAndClose(file, bytes) && file_replace::MoveOver(tmp, path)) return true;
  std::error_code ignored;
  fs::remove(tmp, ignored);
  return false;
}

}  // namespace gba
