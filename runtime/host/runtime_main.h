// The runtime's main program, run once the bundle is installed and released
// by the caller afterwards.
#pragma once

#include <filesystem>
#include <vector>

#include "runtime/host/app/headless_options.h"

namespace gba {

// `args` are the arguments after the program name; `exePath` is the game
// executable whose folder holds its save and settings. Returns the exit code.
int RunRuntimeMain(const std::vector<ArgString>& args, const std::filesystem::path& exePath);

}  // namespace gba
