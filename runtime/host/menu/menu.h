// The menu as the interactive loop uses it (Windows build, Dear ImGui).
//
// Per host frame, with the Win32 and Direct3D 11 back ends attached:
//   ImGui_ImplDX11_NewFrame(); ImGui_ImplWin32_NewFrame();
//   if (app.menu.open) FeedGamepadNavigation(padState, app.host.padConnected);
//   ImGui::NewFrame();
//   ... queue the game picture ...
//   const MenuRequests requests = DrawMenuAndOverlays(app);
//   ... run the requests in MenuRequests' order, then ImGui::Render() ...
// The key hotkeys, ToggleMenu and CancelCaptureOnEscape (settings_menu.h)
// and the notices (menu_texts.h, ui_language.h) work as before; gamepad
// navigation only adds to them.
#pragma once

#include "runtime/host/app/runtime_app.h"
#include "runtime/host/input/pad_buttons.h"
#include "runtime/host/menu/gamepad_nav.h"
#include "runtime/host/menu/settings_menu.h"

namespace gba {

// Creates the menu library's context: version check, keyboard and gamepad
// navigation, no ini file, and the runtime's style. The caller attaches the
// back ends afterwards and destroys the context at shutdown.
void CreateMenuContext();

// Hands the controller to the window's navigation (D-pad and left stick
// move, A activates, B goes back). Call after the platform back end's
// NewFrame, which resets the gamepad flag, and before ImGui::NewFrame, on
// the frames the menu is open. `pad` is the state the loop polled this
// frame; with only the button mask at hand use PadStateFromButtonMask.
void FeedGamepadNavigation(const PadState& pad, bool connected);

// The settings window (nothing while the menu is closed) and then the
// overlays, between ImGui::NewFrame and ImGui::Render, every frame.
MenuRequests DrawMenuAndOverlays(RuntimeApp& app);
MenuRequests DrawSettingsMenu(RuntimeApp& app);
// The statistics overlay (when switched on) and the current notice.
void DrawOverlays(RuntimeApp& app);

}  // namespace gba
