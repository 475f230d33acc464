// The three system services behind ReplaceFileContents; one implementation
// per platform (file_replace_win.cpp, file_replace_posix.cpp).
#pragma once

#include <cstdio>
#include <filesystem>

namespace gba::file_replace {

// Opens `path` for binary writing, creating or truncating it.
std::FILE* OpenForWriting(const std::filesystem::path& path);
// Pushes the file's contents to the storage device, not just to the system.
bool SyncToDisk(std::FILE* file);
// Renames `from` over `to`, replacing an existing `to`.
bool MoveOver(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace gba::file_replace
