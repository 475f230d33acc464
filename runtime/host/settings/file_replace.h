// Replaces a file's contents without a window in which neither the old nor
// the new contents exist.
#pragma once

#include <filesystem>
#include <string_view>

namespace gba {

// Writes `bytes` to "<path>.tmp" beside `path`, pushes it to the storage
// device and renames it over `path`. On any failure the temporary file is
// removed, `path` keeps its previous contents and the result is false.
bool ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes);

}  // namespace gba
