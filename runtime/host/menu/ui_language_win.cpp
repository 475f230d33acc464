// The user's interface language from Windows.
#include <windows.h>

#include "runtime/host/menu/ui_language.h"

namespace gba {

u16 SystemUiLanguageId() { return static_cast<u16>(GetUserDefaultUILanguage()); }

std::string AutoLanguageLabel() { return "Auto (Windows OS)"; }

}  // namespace gba
