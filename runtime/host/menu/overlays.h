// The texts of the statistics overlay and the rule for showing the notice.
#pragma once

#include <array>
#include <string>

#include "runtime/core/bundle_loader.h"
#include "runtime/host/app/runtime_app.h"
#include "runtime/host/settings/runtime_settings.h"

namespace gba {

// The overlay's two lines (not translated): the measured loop rate and the
// game's real speed (emulated frames against 60 a second, in per cent),
// translation switch and function count; native calls and the menu key's
// name.
std::array<std::string, 2> StatsOverlayLines(const RuntimeSettings& settings, const RecompRomInfo& info,
                                             const HostState& host, const std::string& menuKeyName);

// The play-state badge in the top-right corner: "<< Rewind", ">> 3x"
// (fast forward at its speed) or "|| Paused" (the pause key, frame advance,
// or focus loss with its setting); empty while the game plays normally.
std::string PlayStateBadge(const RuntimeSettings& settings, const HostState& host);

// A notice is shown while it has time left and a text.
bool NoticeVisible(const HostState& host);

}  // namespace gba
