#include "runtime/host/sdl/sdl_menu_events.h"

#include <utility>

#include "imgui.h"
#include "imgui_impl_sdl2.h"

namespace gba {

void MenuEventFeed::BeginFrame() {
  moved_ = false;
  std::vector<SDL_Event> held = std::exchange(held_, {});
  for (const SDL_Event& event : held) Feed(event);
}

void MenuEventFeed::Feed(const SDL_Event& event) {
  if (!held_.empty()) {
    held_.push_back(event);
    return;
  }
  if (event.type == SDL_MOUSEMOTION) {
    placed_ = moved_ = true;
    x_ = event.motion.x;
    y_ = event.motion.y;
  } else if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
    const bool elsewhere = !placed_ || event.button.x != x_ || event.button.y != y_;
    if (elsewhere) {
      // Move the pointer there now.
      placed_ = moved_ = true;
      x_ = event.button.x;
      y_ = event.button.y;
      ImGuiIO& io = ImGui::GetIO();
      io.AddMouseSourceEvent(event.button.which == SDL_TOUCH_MOUSEID ? ImGuiMouseSource_TouchScreen
                                                                      : ImGuiMouseSource_Mouse);
      io.AddMousePosEvent(static_cast<float>(x_), static_cast<float>(y_));
    }
    if (moved_) {
      // The pointer got here in this frame: the button follows next frame.
      held_.push_back(event);
      return;
    }
  }
  Pass(event);
}

void MenuEventFeed::Pass(const SDL_Event& event) { ImGui_ImplSDL2_ProcessEvent(&event); }

}  // namespace gba
