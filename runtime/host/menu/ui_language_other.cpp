// Other systems offer no LANGID: the automatic language is English there.
#include "runtime/host/menu/ui_language.h"

namespace gba {

u16 SystemUiLanguageId() { return 0; }

}  // namespace gba
