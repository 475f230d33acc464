#include "runtime/host/menu/overlays.h"

#include <cstdio>

namespace gba {

std::array<std::string, 2> StatsOverlayLines(const RuntimeSettings& settings, const RecompRomInfo& info,
                                             const HostState& host, const std::string& menuKeyName) {
  char first[128];
  std::snprintf(first, sizeof first, "FPS: %.1f | Speed: %.0f%% | Recomp: %s (%u funcs)", host.fps,
                host.speed * 100.0f, settings.enableRecomp ? "ON" : "OFF", info.functionCount);
  char second[160];
  std::snprintf(second, sizeof second, "Native calls: %llu | Menu: %s",
                static_cast<unsigned long long>(host.statNativeCalls), menuKeyName.c_str());
  return {first, second};
}

std::string PlayStateBadge(const RuntimeSettings& settings, const HostState& host) {
  if (host.rewinding) return "<< Rewind";
  if (host.userPaused || (host.focusLost && settings.pauseOnFocusLoss)) return "|| Paused";
  if (host.emulatedFrames > 1) return ">> " + std::to_string(host.emulatedFrames) + "x";
  return {};
}

bool NoticeVisible(const HostState& host) { return host.toastSecondsLeft > 0.0f && !host.toastText.empty(); }

}  // namespace gba
