// Replacing a file's contents without a moment in which neither the old nor
// the new contents exist: write a complete file beside it, then rename.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace gba {

// Renames `from` over `to`, replacing an existing `to` (wide paths on Windows).
bool MoveFileOver(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes `bytes` to "<path>.tmp" beside `path`, pushes it to the storage
// device and renames it over `path`. On any failure the temporary file is
// removed, `path` keeps its previous contents and the result is false.
bool ReplaceFileContents(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
bool ReplaceFileContents(const std::filesystem::path& path, std::string_view text);

}  // namespace gba
