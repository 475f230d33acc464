#include "runtime/host/runtime_main.h"

namespace gba {

// The machine and its host (settings, bus, CPU, window or headless run) plug
// in here; until then a loaded bundle simply ends the program successfully.
int RunRuntimeMain(int argc, char** argv) { return 0; }

}  // namespace gba
