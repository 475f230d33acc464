// Window events handed to the menu library's SDL back end.
#pragma once

#include <SDL.h>

namespace gba {

// Passes `event` to the back end. A mouse button first moves the menu's
// pointer to where the button went down or up: the back end takes the
// pointer position only from motion events and, once a frame, from the
// system, which comes after the buttons of that frame; without motion
// before a click (a pointer warped there, a touch screen) the menu would
// act on the previous position.
void FeedMenuEvent(const SDL_Event& event);

}  // namespace gba
