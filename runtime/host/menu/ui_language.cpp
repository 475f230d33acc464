#include "runtime/host/menu/ui_language.h"

#include "runtime/host/menu/menu_texts.h"

namespace gba {
namespace {

// A LANGID holds the primary language in its low 10 bits and the region above.
constexpr u16 kPrimaryLanguageMask = 0x3FF;
constexpr u16 kPrimaryPortuguese = 0x16;
constexpr u16 kPrimarySpanish = 0x0A;

}  // namespace

int LanguageFromLangId(u16 langId) {
  switch (langId & kPrimaryLanguageMask) {
    case kPrimaryPortuguese: return kLanguagePortuguese;
    case kPrimarySpanish: return kLanguageSpanish;
    default: return kLanguageEnglish;
  }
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
