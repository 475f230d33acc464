// libFuzzer target for the settings file reader: any byte string is read as
// the settings file over the defaults. Every setting must stay inside its
// range, and the text written from the result must read back to the same
// text (the writer's output is a fixed point of reading and writing). A text
// the reader understands in full is kept as it is when nothing changed, and
// its rewrite for changed values reads back as exactly those values.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/host/settings/settings_file.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool Within(gba::s32 value, gba::s32 min, gba::s32 max) { return value >= min && value <= max; }

void CheckRanges(const gba::RuntimeSettings& s) {
  for (const gba::s32 pad : s.padBinds) Require(Within(pad, 0, gba::kPadButtonCount));
  Require(Within(s.aspectMode, 0, 2) && Within(s.windowScale, 1, 8));
  Require(Within(s.uiLanguage, 0, 3) && Within(s.fastForwardSpeed, 2, 8));
  Require(!std::isnan(s.masterVolume) && s.masterVolume >= 0.0f && s.masterVolume <= 1.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gba::RuntimeSettings settings;
  gba::ParseSettingsText(settings, std::string_view(reinterpret_cast<const char*>(data), size));
  CheckRanges(settings);

  const std::string written = gba::FormatSettingsText(settings);
  gba::RuntimeSettings reread;
  gba::ParseSettingsText(reread, written);
  CheckRanges(reread);
  Require(gba::FormatSettingsText(reread) == written);

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  gba::RuntimeSettings kept;
  gba::SettingsDocument document;
  if (!document.LoadText(text, kept).empty()) return 0;
  Require(!document.NeedsWrite(kept) && document.TextFor(kept) == text);
  gba::RuntimeSettings changed = kept;
  changed.windowScale = kept.windowScale % 8 + 1;
  changed.vsync = !kept.vsync;
  changed.keyBinds[3] = kept.keyBinds[3] ^ 1;
  changed.fastForwardSpeed = kept.fastForwardSpeed == 8 ? 2 : kept.fastForwardSpeed + 1;
  gba::RuntimeSettings rewritten;
  gba::ParseSettingsText(rewritten, document.TextFor(changed));
  Require(rewritten == changed);
  return 0;
}
