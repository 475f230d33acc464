// Mouse buttons reach the menu at the position they were pressed, also with
// no motion event before them (xdotool's warp-and-click, a touch screen):
// synthetic SDL events through the real back end into Dear ImGui.
#include "runtime/host/sdl/sdl_menu_events.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "imgui.h"
#include "imgui_impl_sdl2.h"

namespace gba {
namespace {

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
    io.DisplaySize = ImVec2(960, 640);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ASSERT_TRUE(ImGui_ImplSDL2_InitForOther(window_));
  }
  void TearDown() override {
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  static SDL_Event Button(Uint32 type, int x, int y) {
    SDL_Event event{};
    event.type = type;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    return event;
  }
  // One menu frame after the events (the back end's own NewFrame is left
  // out: it reads the real pointer, which the dummy driver does not have).
  static void MenuFrame() {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::EndFrame();
  }

  SDL_Window* window_ = nullptr;
};

TEST_F(SdlMenuEventsTest, AClickActsWhereItWasMadeEvenWithoutMotionBeforeIt) {
  const struct {
    int x, y;
  } clicks[] = {{100, 50}, {700, 420}, {12, 600}};
  for (const auto& c : clicks) {
    FeedMenuEvent(Button(SDL_MOUSEBUTTONDOWN, c.x, c.y));
    MenuFrame();
    const ImGuiIO& io = ImGui::GetIO();
    EXPECT_TRUE(io.MouseClicked[0]) << c.x;
    EXPECT_EQ(io.MouseClickedPos[0].x, static_cast<float>(c.x));
    EXPECT_EQ(io.MouseClickedPos[0].y, static_cast<float>(c.y));
    FeedMenuEvent(Button(SDL_MOUSEBUTTONUP, c.x, c.y));
    MenuFrame();
    EXPECT_TRUE(io.MouseReleased[0]);
  }
}

TEST_F(SdlMenuEventsTest, MotionThenClickInOneFrameKeepsTheClickPosition) {
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 300;
  motion.motion.y = 200;
  FeedMenuEvent(motion);
  FeedMenuEvent(Button(SDL_MOUSEBUTTONDOWN, 310, 205));
  FeedMenuEvent(Button(SDL_MOUSEBUTTONUP, 310, 205));
  // The menu library spreads the queued events over frames; the press
  // lands at the button's own position.
  bool clicked = false;
  for (int frame = 0; frame < 4 && !clicked; ++frame) {
    MenuFrame();
    if (ImGui::GetIO().MouseClicked[0]) {
      clicked = true;
      EXPECT_EQ(ImGui::GetIO().MouseClickedPos[0].x, 310.0f);
      EXPECT_EQ(ImGui::GetIO().MouseClickedPos[0].y, 205.0f);
    }
  }
  EXPECT_TRUE(clicked);
}

}  // namespace
}  // namespace gba
