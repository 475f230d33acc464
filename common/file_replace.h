// Reading and writing the player's files with care. A file is replaced
// without a moment in which neither the old nor the new contents exist: a
// complete file is written beside it under a name of this process, created
// exclusively and never through a link, then renamed over it. Reading checks
// that the path is a regular file and not larger than its caller allows
// before anything is read. Every failure carries the system's reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace gba {

// Success, or the system's error.
struct FileResult {
  std::error_code error;
  explicit operator bool() const { return !error; }
  // The system's text for the error ("No space left on device").
  std::string Reason() const { return error.message(); }
};

// Renames `from` over `to`, replacing an existing `to` (wide paths on Windows).
bool MoveFileOver(const std::filesystem::path& from, const std::filesystem::path& to);

// "<path>.<pid>.tmp": the temporary file process `pid` writes `path` through
// ("<path>.<pid>.<k>.tmp", k = 1 to 7, when that name is taken by something
// it may not remove).
std::filesystem::path TemporaryPathFor(const std::filesystem::path& path, std::uint32_t pid, std::uint32_t k = 0);
std::uint32_t CurrentProcessId();
// Whether a process with this id is running now.
bool ProcessRunning(std::uint32_t pid);

// Writes `bytes` to this process's temporary file beside `path` (created
// exclusively, never through a link; a leftover at that name is removed
// first, never what a link there points to), pushes it to the storage device
// and renames it over `path`. On any failure the temporary file is removed
// and `path` keeps its previous contents.
FileResult ReplaceFileContents(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
FileResult ReplaceFileContents(const std::filesystem::path& path, std::string_view text);

// Writes `bytes` to `path` itself, created or truncated: for outputs that may
// be a device or a pipe (picture and sound dumps), not for the player's data.
FileResult WriteFileContents(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Removes the temporary files of `path` ("<path>.<pid>[.<k>].tmp", and the
// "<path>.tmp" of earlier versions) left by processes that no longer run;
// a link there goes, never what it points to. Returns how many were removed.
int RemoveStaleTemporaries(const std::filesystem::path& path);

enum class ReadStatus {
  Ok,
  Missing,   // no file at the path
  TooLarge,  // larger than the caller's limit; nothing was read
  Failed,    // exists but cannot be read (not a regular file, no permission, ...)
};

struct FileContents {
  ReadStatus status = ReadStatus::Missing;
  std::error_code error;  // Failed: why
  std::uintmax_t size = 0;  // Ok or TooLarge: the file's size
  std::vector<std::uint8_t> bytes;  // Ok: the whole file
  std::string Reason() const { return error.message(); }
};

// Reads a regular file of at most `maxSize` bytes whole.
FileContents ReadFileContents(const std::filesystem::path& path, std::uintmax_t maxSize);

}  // namespace gba
