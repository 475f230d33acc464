// Window events handed to the menu library's SDL back end.
#pragma once

#include <SDL.h>

#include <vector>

namespace gba {

// Feeds events to the back end the way the menu expects a mouse to behave:
// the pointer reaches a place one frame before a button goes down or up
// there. The back end takes the pointer position only from motion events
// and, once a frame, from the system, which comes after that frame's
// buttons; and the menu's tabs take a click only where the pointer already
// was in the frame before. A click with no motion of its own before it (a
// pointer warped there, a touch screen, events read all at once after a
// wait) would otherwise act on the previous position or on nothing.
class MenuEventFeed {
 public:
  // Once a frame, before that frame's events: the events held back in the
  // frame before go to the back end.
  void BeginFrame();
  void Feed(const SDL_Event& event);

 private:
  void Pass(const SDL_Event& event);

  std::vector<SDL_Event> held_;  // in arrival order, behind a moved button
  bool placed_ = false;  // the menu knows a pointer position
  bool moved_ = false;   // the pointer moved in this frame
  int x_ = 0;
  int y_ = 0;
};

}  // namespace gba
