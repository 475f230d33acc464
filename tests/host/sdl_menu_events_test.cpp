// Mouse buttons reach the menu where they were pressed, also with no motion
// event before them (xdotool's warp-and-click, a touch screen, events read
// all at once after a wait): synthetic SDL events through the real back end
// into Dear ImGui, clicking the tabs of a tab bar as the settings window has.
#include "runtime/host/sdl/sdl_menu_events.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "imgui.h"
#include "imgui_impl_sdl2.h"

namespace gba {
namespace {

constexpr int kTabCount = 3;

class SdlMenuEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("menu events", 0, 0, 960, 640, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ASSERT_TRUE(ImGui_ImplSDL2_InitForOther(window_));
    Frame();  // lays the tabs out
    Frame();
  }
  void TearDown() override {
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  static SDL_Event Button(Uint32 type, ImVec2 at) {
    SDL_Event event{};
    event.type = type;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = static_cast<int>(at.x);
    event.button.y = static_cast<int>(at.y);
    return event;
  }
  ImVec2 TabCentre(int tab) const {
    return ImVec2((tabMin_[tab].x + tabMax_[tab].x) / 2, (tabMin_[tab].y + tabMax_[tab].y) / 2);
  }
  // A click as one burst of events read in the next frame: down and up at once.
  void Click(ImVec2 at) {
    pending_.push_back(Button(SDL_MOUSEBUTTONDOWN, at));
    pending_.push_back(Button(SDL_MOUSEBUTTONUP, at));
  }

  // One frame of a window with three tabs, as the loop runs it (the back
  // end's own NewFrame is left out: it reads the real pointer, which the
  // dummy video driver does not have).
  void Frame() {
    feed_.BeginFrame();
    for (const SDL_Event& event : pending_) feed_.Feed(event);
    pending_.clear();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(960, 640);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(100, 50));
    ImGui::SetNextWindowSize(ImVec2(500, 300));
    ImGui::Begin("Tabs");
    if (ImGui::BeginTabBar("bar")) {
      static constexpr const char* kNames[kTabCount] = {"Controls / Binds", "Video", "Audio"};
      for (int tab = 0; tab < kTabCount; ++tab) {
        const bool open = ImGui::BeginTabItem(kNames[tab]);
        tabMin_[tab] = ImGui::GetItemRectMin();
        tabMax_[tab] = ImGui::GetItemRectMax();
        if (open) {
          shown_ = tab;
          ImGui::EndTabItem();
        }
      }
      ImGui::EndTabBar();
    }
    ImGui::End();
    ImGui::EndFrame();
  }
  void Frames(int count) {
    for (int i = 0; i < count; ++i) Frame();
  }

  SDL_Window* window_ = nullptr;
  MenuEventFeed feed_;
  std::vector<SDL_Event> pending_;  // read by the next frame
  std::array<ImVec2, kTabCount> tabMin_{};
  std::array<ImVec2, kTabCount> tabMax_{};
  int shown_ = -1;
};

TEST_F(SdlMenuEventsTest, EachClickSelectsTheTabUnderItWithoutMotionBeforeIt) {
  ASSERT_EQ(shown_, 0);
  // Audio, Controls, Video, Audio: with the position of the previous click
  // each would show the tab before (the fault this guards against).
  for (int tab : {2, 0, 1, 2}) {
    Click(TabCentre(tab));
    Frames(4);
    EXPECT_EQ(shown_, tab);
  }
}

TEST_F(SdlMenuEventsTest, MotionThenClickInOneFrameSelectsTheTab) {
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = static_cast<int>(TabCentre(1).x);
  motion.motion.y = static_cast<int>(TabCentre(1).y);
  pending_.push_back(motion);
  Click(TabCentre(1));
  Frames(4);
  EXPECT_EQ(shown_, 1);
}

TEST_F(SdlMenuEventsTest, AClickLandsWhereItWasMade) {
  const ImVec2 at(420, 333);
  pending_.push_back(Button(SDL_MOUSEBUTTONDOWN, at));
  Frame();  // the pointer gets there
  EXPECT_EQ(ImGui::GetIO().MousePos.x, at.x);
  EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
  Frame();  // and the button goes down there
  EXPECT_TRUE(ImGui::GetIO().MouseDown[0]);
  EXPECT_EQ(ImGui::GetIO().MouseClickedPos[0].x, at.x);
  EXPECT_EQ(ImGui::GetIO().MouseClickedPos[0].y, at.y);
}

}  // namespace
}  // namespace gba
