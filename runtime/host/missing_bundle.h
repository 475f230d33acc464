// What the user is told when the executable carries no usable bundle.
#pragma once

#include <string_view>

namespace gba {

constexpr std::string_view kNoBundleErrorLine =
    "[ERROR] No embedded AOT ROM bundle found in this executable.\n";
constexpr const char* kNoBundleBoxText =
    "No embedded Velmora AOT bundle found.\n"
    "Generate a playable executable using:\n"
    "recomp-velmora.exe <rom.gba>";
constexpr const char* kNoBundleBoxCaption = "Velmora Recomp";

// Writes the error line to standard error and, on Windows when someone can
// see it, shows the modal error box.
void ReportMissingBundle();

}  // namespace gba
