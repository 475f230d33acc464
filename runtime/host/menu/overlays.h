// The texts of the statistics overlay and the rule for showing the notice.
#pragma once

#include <array>
#include <string>

#include "runtime/core/bundle_loader.h"
#include "runtime/host/app/runtime_app.h"
#include "runtime/host/settings/runtime_settings.h"

namespace gba {

// The overlay's two lines (not translated): loop rate, translation switch
// and function count; native calls and the menu key's name.
std::array<std::string, 2> StatsOverlayLines(const RuntimeSettings& settings, const RecompRomInfo& info,
                                             const HostState& host, const std::string& menuKeyName);

// A notice is shown while it has time left and a text.
bool NoticeVisible(const HostState& host);

}  // namespace gba
