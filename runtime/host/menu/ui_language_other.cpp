// The user's interface language from the locale environment.
#include <cstdlib>

#include "runtime/host/menu/ui_language.h"

namespace gba {

namespace {
std::string_view EnvironmentLocale() {
  return MessagesLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}
}  // namespace

u16 SystemUiLanguageId() { return LangIdFromLocaleName(EnvironmentLocale()); }

std::string AutoLanguageLabel() { return AutoLanguageLabelForLocale(EnvironmentLocale()); }

}  // namespace gba
