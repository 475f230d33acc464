// Names of keyboard keys (Windows virtual-key codes) as the menu shows them.
#pragma once

#include <string>

namespace gba {

// "---" for 0 or less; fixed names for the keys of the runtime's own table;
// otherwise the system's name of the key, or "VK_0x%02X" when it has none.
std::string KeyName(int virtualKey);

// The system's name of a key; empty when the system gives none. The
// Windows build asks the keyboard layout; other builds have no names.
std::string SystemKeyName(int virtualKey);

}  // namespace gba
