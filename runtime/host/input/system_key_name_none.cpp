// Builds without a system keyboard layout: no key has a system name.
#include "runtime/host/input/key_names.h"

namespace gba {

std::string SystemKeyName(int) { return {}; }

}  // namespace gba
