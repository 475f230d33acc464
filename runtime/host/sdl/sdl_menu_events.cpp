#include "runtime/host/sdl/sdl_menu_events.h"

#include "imgui.h"
#include "imgui_impl_sdl2.h"

namespace gba {

void FeedMenuEvent(const SDL_Event& event) {
  if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddMouseSourceEvent(event.button.which == SDL_TOUCH_MOUSEID ? ImGuiMouseSource_TouchScreen
                                                                    : ImGuiMouseSource_Mouse);
    io.AddMousePosEvent(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
  }
  ImGui_ImplSDL2_ProcessEvent(&event);
}

}  // namespace gba
