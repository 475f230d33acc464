// The native developer runtime's "--bundle <file>" option, which names the
// converted executable whose bundle to load instead of the runtime's own file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace gba {

struct BundleOption {
  std::optional<std::string> bundleFile;  // the last "--bundle <file>" given
  std::vector<char*> remaining;           // every other argument, program name first
};

// "--bundle" consumes the argument after it; given as the last argument it is
// dropped and ignored.
BundleOption ExtractBundleOption(int argc, char** argv);

}  // namespace gba
