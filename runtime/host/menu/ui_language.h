// The interface language the runtime's texts are shown in.
#pragma once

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

}  // namespace gba
