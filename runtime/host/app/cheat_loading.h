// The player's cheats in the runtime: <game>.cheats read at start (its
// refused lines reported), and the cheats that are on written into the
// machine's memory before every emulated frame.
#pragma once

#include <ostream>

namespace gba {

class RuntimeApp;

// Reads the cheat file beside the executable when there is one; each
// refused line is reported on `err` with its number and reason.
void LoadCheats(RuntimeApp& app, std::ostream& err);
void ApplyCheatsToMachine(RuntimeApp& app);

}  // namespace gba
