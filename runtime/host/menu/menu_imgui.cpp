// The settings window, overlays and style on Dear ImGui.
#include <cfloat>
#include <string>

#include "imgui.h"
#include "runtime/core/bundle_loader.h"
#include "runtime/host/input/key_names.h"
#include "runtime/host/app/runtime_app.h"
#include "runtime/host/menu/menu.h"
#include "runtime/host/menu/menu_ui.h"
#include "runtime/host/menu/overlays.h"

namespace gba {
namespace {

ImVec4 ToImVec4(UiColor c) { return ImVec4(c.r, c.g, c.b, c.a); }

// The settings window's widgets as ImGui draws them.
class ImGuiMenuUi final : public MenuUi {
 public:
  bool BeginWindow(const std::string& title, const char* id, bool* open) override {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(kWindowWidth, kWindowHeight), ImGuiCond_FirstUseEver);
    // "###" keeps the window's identity when the title's language changes.
    return ImGui::Begin((title + "###" + id).c_str(), open, ImGuiWindowFlags_NoCollapse);
  }
  void EndWindow() override { ImGui::End(); }
  bool BeginTabBar(const char* id) override { return ImGui::BeginTabBar(id); }
  void EndTabBar() override { ImGui::EndTabBar(); }
  bool BeginTab(const char* label, const char* id) override {
    return ImGui::BeginTabItem((std::string(label) + "###" + id).c_str());
  }
  void EndTab() override { ImGui::EndTabItem(); }

  void Text(const std::string& text) override { ImGui::TextUnformatted(text.c_str()); }
  void TextColored(UiColor color, const std::string& text) override {
    ImGui::PushStyleColor(ImGuiCol_Text, ToImVec4(color));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
  }
  void TextDisabled(const std::string& text) override {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
  }
  void BulletText(const std::string& text) override { ImGui::BulletText("%s", text.c_str()); }
  void SameLine() override { ImGui::SameLine(); }
  void Separator() override { ImGui::Separator(); }
  void Spacing() override { ImGui::Spacing(); }

  bool Checkbox(const char* label, bool* value) override { return ImGui::Checkbox(label, value); }
  bool Combo(const char* label, int* current, const char* const* items, int count) override {
    return ImGui::Combo(label, current, items, count);
  }
  bool SliderInt(const char* label, int* value, int min, int max, const char* format) override {
    return ImGui::SliderInt(label, value, min, max, format, ImGuiSliderFlags_AlwaysClamp);
  }
  bool Button(const std::string& label, float width, const UiColor* color) override {
    if (width == kFillWidth) width = FillWidthFor(label);
    if (color) {
      const ImVec4 c = ToImVec4(*color);
      ImGui::PushStyleColor(ImGuiCol_Button, c);
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, c);
      ImGui::PushStyleColor(ImGuiCol_ButtonActive, c);
    }
    const bool clicked = ImGui::Button(label.c_str(), ImVec2(width, 0.0f));
    if (color) ImGui::PopStyleColor(3);
    return clicked;
  }
  void Image(void* texture, float width, float height) override {
    if (texture) {
      ImGui::Image(static_cast<ImTextureID>(texture), ImVec2(width, height));
    } else {
      ImGui::Dummy(ImVec2(width, height));
    }
  }
  void BeginDisabled(bool disabled) override { ImGui::BeginDisabled(disabled); }
  void EndDisabled() override { ImGui::EndDisabled(); }

  bool BeginTable(const char* id, const char* const headers[3], float height) override {
    constexpr ImGuiTableFlags kFlags =
        ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY;
    if (!ImGui::BeginTable(id, 3, kFlags, ImVec2(0.0f, height))) return false;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn(headers[0], ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(headers[1], ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn(headers[2], ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableHeadersRow();
    return true;
  }
  void NextCell() override { ImGui::TableNextColumn(); }
  void EndTable() override { ImGui::EndTable(); }

 private:
  static constexpr float kWindowWidth = 720.0f;
  static constexpr float kWindowHeight = 540.0f;

  // The rest of the line, but never narrower than the label: the bindings
  // columns fit their content, so the widest name sets their width.
  static float FillWidthFor(const std::string& label) {
    const float labelWidth =
        ImGui::CalcTextSize(label.c_str(), nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
    const float available = ImGui::GetContentRegionAvail().x;
    return available > labelWidth ? available : labelWidth;
  }
};

MenuInput HostMenuInput(const HostPlatform& platform) {
  return {[&platform](int key) { return platform.KeyDown(key); }, KeyName,
          [](int button, int language) { return std::string(PadButtonName(button, language)); }};
}

std::string MenuKeyName(const RuntimeSettings& settings) {
  return KeyName(settings.keyBinds[static_cast<int>(Action::MenuToggle)]);
}

constexpr ImGuiWindowFlags kOverlayFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_AlwaysAutoResize;
constexpr float kStatsOverlayMargin = 10.0f;
constexpr float kStatsOverlayAlpha = 0.65f;
constexpr float kNoticeOverlayRise = 40.0f;  // above the bottom edge
constexpr float kNoticeOverlayAlpha = 0.75f;
constexpr float kFileNoticeRise = 80.0f;  // above the notice

void DrawStatsOverlay(const RuntimeApp& app) {
  ImGui::SetNextWindowPos(ImVec2(kStatsOverlayMargin, kStatsOverlayMargin), ImGuiCond_Always);
  ImGui::SetNextWindowBgAlpha(kStatsOverlayAlpha);
  if (ImGui::Begin("##StatsOverlay", nullptr, kOverlayFlags)) {
    for (const std::string& line : StatsOverlayLines(app.settings, GetRecompRomInfo(), app.host, MenuKeyName(app.settings))) {
      ImGui::TextUnformatted(line.c_str());
    }
  }
  ImGui::End();
}

void DrawPlayStateBadge(const std::string& badge) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x - kStatsOverlayMargin, kStatsOverlayMargin), ImGuiCond_Always,
                          ImVec2(1.0f, 0.0f));
  ImGui::SetNextWindowBgAlpha(kStatsOverlayAlpha);
  if (ImGui::Begin("##PlayStateOverlay", nullptr, kOverlayFlags)) ImGui::TextUnformatted(badge.c_str());
  ImGui::End();
}

void DrawNoticeOverlay(const HostState& host) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y - kNoticeOverlayRise), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowBgAlpha(kNoticeOverlayAlpha);
  if (ImGui::Begin("##ToastOverlay", nullptr, kOverlayFlags)) ImGui::TextUnformatted(host.toastText.c_str());
  ImGui::End();
}

// A write of the player's data is failing: shown until it succeeds.
void DrawFileNoticeOverlay(const HostState& host) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y - kFileNoticeRise), ImGuiCond_Always,
                          ImVec2(0.5f, 1.0f));
  ImGui::SetNextWindowBgAlpha(kNoticeOverlayAlpha);
  if (ImGui::Begin("##FileNoticeOverlay", nullptr, kOverlayFlags)) ImGui::TextUnformatted(host.fileNotice.c_str());
  ImGui::End();
}

// The selected-tab colour was renamed in 1.90.9.
#if IMGUI_VERSION_NUM >= 19090
constexpr ImGuiCol kSelectedTabColor = ImGuiCol_TabSelected;
#else
constexpr ImGuiCol kSelectedTabColor = ImGuiCol_TabActive;
#endif

struct StyleColor {
  ImGuiCol slot;
  ImVec4 value;
};
const StyleColor kStyleColors[] = {
    {ImGuiCol_WindowBg, {0.08f, 0.08f, 0.11f, 0.94f}},
    {ImGuiCol_TitleBg, {0.18f, 0.06f, 0.09f, 1.00f}},
    {ImGuiCol_TitleBgActive, {0.42f, 0.10f, 0.14f, 1.00f}},
    {ImGuiCol_CheckMark, {0.95f, 0.35f, 0.40f, 1.00f}},
    {ImGuiCol_SliderGrab, {0.75f, 0.22f, 0.28f, 1.00f}},
    {ImGuiCol_SliderGrabActive, {0.95f, 0.30f, 0.36f, 1.00f}},
    {ImGuiCol_Button, {0.32f, 0.12f, 0.15f, 0.85f}},
    {ImGuiCol_ButtonHovered, {0.52f, 0.17f, 0.22f, 1.00f}},
    {ImGuiCol_ButtonActive, {0.65f, 0.20f, 0.24f, 1.00f}},
    {ImGuiCol_Header, {0.35f, 0.12f, 0.16f, 0.80f}},
    {ImGuiCol_HeaderHovered, {0.50f, 0.17f, 0.21f, 0.90f}},
    {ImGuiCol_TabHovered, {0.55f, 0.16f, 0.20f, 1.00f}},
    {ImGuiCol_Tab, {0.18f, 0.10f, 0.13f, 0.90f}},
    {kSelectedTabColor, {0.45f, 0.12f, 0.16f, 1.00f}},
};

void ApplyMenuStyle(ImGuiStyle& style) {
  ImGui::StyleColorsDark(&style);
  style.WindowRounding = 6.0f;
  style.WindowBorderSize = 1.0f;
  style.FrameRounding = 4.0f;
  style.TabRounding = 4.0f;
  for (const StyleColor& c : kStyleColors) style.Colors[c.slot] = c.value;
}

struct NavKeyMapping {
  NavPadKey input;
  ImGuiKey key;
  bool analog;
};
constexpr NavKeyMapping kNavKeys[kNavPadKeyCount] = {
    {NavPadKey::Start, ImGuiKey_GamepadStart, false},
    {NavPadKey::Back, ImGuiKey_GamepadBack, false},
    {NavPadKey::FaceLeft, ImGuiKey_GamepadFaceLeft, false},
    {NavPadKey::FaceRight, ImGuiKey_GamepadFaceRight, false},
    {NavPadKey::FaceUp, ImGuiKey_GamepadFaceUp, false},
    {NavPadKey::FaceDown, ImGuiKey_GamepadFaceDown, false},
    {NavPadKey::DpadLeft, ImGuiKey_GamepadDpadLeft, false},
    {NavPadKey::DpadRight, ImGuiKey_GamepadDpadRight, false},
    {NavPadKey::DpadUp, ImGuiKey_GamepadDpadUp, false},
    {NavPadKey::DpadDown, ImGuiKey_GamepadDpadDown, false},
    {NavPadKey::L1, ImGuiKey_GamepadL1, false},
    {NavPadKey::R1, ImGuiKey_GamepadR1, false},
    {NavPadKey::L2, ImGuiKey_GamepadL2, true},
    {NavPadKey::R2, ImGuiKey_GamepadR2, true},
    {NavPadKey::L3, ImGuiKey_GamepadL3, false},
    {NavPadKey::R3, ImGuiKey_GamepadR3, false},
    {NavPadKey::LStickLeft, ImGuiKey_GamepadLStickLeft, true},
    {NavPadKey::LStickRight, ImGuiKey_GamepadLStickRight, true},
    {NavPadKey::LStickUp, ImGuiKey_GamepadLStickUp, true},
    {NavPadKey::LStickDown, ImGuiKey_GamepadLStickDown, true},
    {NavPadKey::RStickLeft, ImGuiKey_GamepadRStickLeft, true},
    {NavPadKey::RStickRight, ImGuiKey_GamepadRStickRight, true},
    {NavPadKey::RStickUp, ImGuiKey_GamepadRStickUp, true},
    {NavPadKey::RStickDown, ImGuiKey_GamepadRStickDown, true},
};

}  // namespace

void CreateMenuContext() {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
  io.IniFilename = nullptr;
  ApplyMenuStyle(ImGui::GetStyle());
}

void FeedGamepadNavigation(const PadState& pad, bool connected) {
  ImGuiIO& io = ImGui::GetIO();
  if (connected) {
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
  } else {
    io.BackendFlags &= ~ImGuiBackendFlags_HasGamepad;
  }
  const auto inputs = NavPadInputs(pad, connected);
  for (const NavKeyMapping& m : kNavKeys) {
    const NavPadInput& in = inputs[static_cast<int>(m.input)];
    if (m.analog) {
      io.AddKeyAnalogEvent(m.key, in.down, in.value);
    } else {
      io.AddKeyEvent(m.key, in.down);
    }
  }
}

MenuRequests DrawSettingsMenu(RuntimeApp& app) {
  ImGuiMenuUi ui;
  return DrawSettingsMenu(ui, app.menu, app.settings, GetRecompRomInfo(), app.host, HostMenuInput(*app.host.platform));
}

void DrawOverlays(RuntimeApp& app) {
  if (app.settings.showOverlayStats) DrawStatsOverlay(app);
  if (const std::string badge = PlayStateBadge(app.settings, app.host); !badge.empty()) DrawPlayStateBadge(badge);
  if (NoticeVisible(app.host)) DrawNoticeOverlay(app.host);
  if (!app.host.fileNotice.empty()) DrawFileNoticeOverlay(app.host);
}

MenuRequests DrawMenuAndOverlays(RuntimeApp& app) {
  const MenuRequests requests = DrawSettingsMenu(app);
  DrawOverlays(app);
  return requests;
}

}  // namespace gba
