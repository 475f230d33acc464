// The screenshot action: the picture of now as "<game>-YYYYMMDD-HHMMSS.png"
// beside the executable, at the size the settings ask for, written through
// the player-file writer (a failed write is reported and retried).
#pragma once

#include <filesystem>
#include <optional>

namespace gba {

class RuntimeApp;

// The file's path once written, or nothing (the failure is reported and the
// write kept for retrying).
std::optional<std::filesystem::path> TakeScreenshot(RuntimeApp& app);

}  // namespace gba
