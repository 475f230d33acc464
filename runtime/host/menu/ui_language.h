// The interface language the runtime's texts are shown in.
#pragma once

#include <string>
#include <string_view>

#include "common/gba_types.h"

namespace gba {

// The language for a system language identifier (LANGID): Portuguese and
// Spanish of any region give 2 and 3, everything else English (1).
int LanguageFromLangId(u16 langId);

// The language for the ui_language setting: 1-3 as they stand, anything else
// (0, automatic) from `systemLangId`.
int EffectiveLanguage(int uiLanguage, u16 systemLangId);
// The same with the user's interface language asked from the system each
// time, so a change of the setting shows on the next frame.
int EffectiveLanguage(int uiLanguage);

// The user's interface language identifier; 0 where the system has none.
u16 SystemUiLanguageId();

// The language menu's automatic entry, naming where the language comes
// from: "Auto (Windows OS)" on Windows, "Auto (locale pt_BR.UTF-8)" from
// the locale environment elsewhere ("C" when none is set).
std::string AutoLanguageLabel();
// The label for a locale name as AutoLanguageLabel shows it.
std::string AutoLanguageLabelForLocale(std::string_view locale);

// The LANGID of a POSIX locale name ("pt_BR.UTF-8", "es", "en_US"): its
// language code, Portuguese, Spanish or English; 0 for any other, for "C"
// and "POSIX", and for an empty name.
u16 LangIdFromLocaleName(std::string_view locale);

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty, as
// POSIX orders them for messages; empty when none is.
std::string_view MessagesLocale(const char* lcAll, const char* lcMessages, const char* lang);

}  // namespace gba
