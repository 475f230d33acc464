// The interactive run: window, sound, controller and menu start-up, the host
// loop held at 60 frames a second, and the shutdown that writes the battery
// save and the settings back.
#pragma once

#include <ostream>

namespace gba {

class RuntimeApp;

// Continues the start-up of `app` when no headless run was asked for;
// returns the exit code (1 when the window or its renderer cannot be
// created, or when the player's data could not all be written at exit,
// which is said on `err`).
int RunInteractive(RuntimeApp& app, std::ostream& err);

}  // namespace gba
