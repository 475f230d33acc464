// File replacement services on POSIX systems.
#include <unistd.h>

#include <system_error>

#include "runtime/host/settings/file_replace_platform.h"

namespace gba::file_replace {

std::FILE* OpenForWriting(const std::filesystem::path& path) { return std::fopen(path.c_str(), "wb"); }

bool SyncToDisk(std::FILE* file) { return fsync(fileno(file)) == 0; }

bool MoveOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  return !ec;
}

}  // namespace gba::file_replace
