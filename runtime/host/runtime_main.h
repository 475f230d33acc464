// The runtime's main program, run once the bundle is installed and released
// by the caller afterwards. Arguments are narrow strings as a standard console
// main receives them (program name first).
#pragma once

namespace gba {

// Returns the process exit code.
int RunRuntimeMain(int argc, char** argv);

}  // namespace gba
