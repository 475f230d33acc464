// The settings file "recomp_config.ini": an INI-style text file of key=value
// lines in five sections. Reading keeps every setting whose line is missing
// or unusable; writing replaces the file in one step.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/host/settings/runtime_settings.h"

namespace gba {

// Reads the file into `settings`; false (and nothing changed) when it cannot
// be opened.
bool LoadSettings(RuntimeSettings& settings, const std::filesystem::path& path);

// Writes the whole file; false when it could not be written, in which case
// the previous file is left as it was.
bool SaveSettings(const RuntimeSettings& settings, const std::filesystem::path& path);

// The same two steps on text in memory. Lines end with a line feed, an
// optional carriage return before it is dropped; the written text ends every
// line with a carriage return and a line feed.
void ParseSettingsText(RuntimeSettings& settings, std::string_view text);
std::string FormatSettingsText(const RuntimeSettings& settings);

}  // namespace gba
