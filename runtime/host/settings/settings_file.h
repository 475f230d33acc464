// The settings file "recomp_config.ini": an INI-style text file of key=value
// lines in five sections. Reading keeps every setting whose line is missing
// or unusable. The file stays as the user wrote it: a write changes only the
// lines of values that changed (adding a missing key to its section) and
// keeps comments, unknown keys and the order of lines.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/host/settings/runtime_settings.h"

namespace gba {

// What reading the settings file found.
struct SettingsLoad {
  enum class Status {
    Missing,    // no file: the defaults stay, a new file is written
    Loaded,     // every line could be read
    KeptAside,  // it could not be read or understood: renamed to `keptAs`, a new file is written
    Stuck,      // the same, but it could not be renamed: it is left alone and not written
  } status = Status::Missing;
  std::string problem;  // KeptAside, Stuck: why (English, for the notice and standard error)
  std::filesystem::path keptAs;
};

// The file's text as it stands on disk, and the rewrite of only what changed.
class SettingsDocument {
 public:
  // Reads `path` (at most 64 KiB, checked before reading) into `settings`;
  // values from the lines that can be read are used even from a file kept aside.
  SettingsLoad Load(const std::filesystem::path& path, RuntimeSettings& settings);
  // The same for the file's text: empty when every line was understood (the
  // text is then the document), else why not (there is then no document).
  std::string LoadText(std::string_view text, RuntimeSettings& settings);
  // Whether `settings` differ from the file (or there is no file to keep).
  bool NeedsWrite(const RuntimeSettings& settings) const;
  // The file's text for `settings`: the lines as read, with those of changed
  // values rewritten; the whole default layout when there is no file.
  std::string TextFor(const RuntimeSettings& settings) const;
  // `text` is now what the file holds.
  void Written(std::string text);

 private:
  std::optional<std::string> text_;
  bool writable_ = true;
};

// Reading and writing text in memory. Lines end with a line feed, an
// optional carriage return before it is dropped; the written text ends every
// line with a carriage return and a line feed.
void ParseSettingsText(RuntimeSettings& settings, std::string_view text);
std::string FormatSettingsText(const RuntimeSettings& settings);

}  // namespace gba
