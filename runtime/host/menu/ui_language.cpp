#include "runtime/host/menu/ui_language.h"

#include <initializer_list>

#include "runtime/host/menu/menu_texts.h"

namespace gba {
namespace {

// A LANGID holds the primary language in its low 10 bits and the region above.
constexpr u16 kPrimaryLanguageMask = 0x3FF;
constexpr u16 kPrimaryPortuguese = 0x16;
constexpr u16 kPrimarySpanish = 0x0A;
constexpr u16 kPrimaryEnglish = 0x09;

}  // namespace

int LanguageFromLangId(u16 langId) {
  switch (langId & kPrimaryLanguageMask) {
    case kPrimaryPortuguese: return kLanguagePortuguese;
    case kPrimarySpanish: return kLanguageSpanish;
    default: return kLanguageEnglish;
  }
}

u16 LangIdFromLocaleName(std::string_view locale) {
  const std::string_view code = locale.substr(0, locale.find_first_of("_.@"));
  if (code == "pt") return kPrimaryPortuguese;
  if (code == "es") return kPrimarySpanish;
  if (code == "en") return kPrimaryEnglish;
  return 0;
}

std::string_view MessagesLocale(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* name : {lcAll, lcMessages, lang}) {
    if (name != nullptr && name[0] != '\0') return name;
  }
  return {};
}

std::string AutoLanguageLabelForLocale(std::string_view locale) {
  return "Auto (locale " + std::string(locale.empty() ? std::string_view("C") : locale) + ")";
}

int EffectiveLanguage(int uiLanguage, u16 systemLangId) {
  if (uiLanguage >= kLanguageEnglish && uiLanguage <= kLanguageSpanish) return uiLanguage;
  return LanguageFromLangId(systemLangId);
}

int EffectiveLanguage(int uiLanguage) {
  if (uiLanguage >= kLanguageEnglish && uiLanguage <= kLanguageSpanish) return uiLanguage;
  return LanguageFromLangId(SystemUiLanguageId());
}

}  // namespace gba
