// The dispatcher's translated functions in a program built from the exported
// C++ sources: the generated table's functions, called directly.
#include "gba_types.h"

namespace gba {

bool HasTranslatedFunction(u32 key) { return LookupRecompiledFunction(key) != nullptr; }

TranslatedRun RunTranslatedFunction(GbaCpu& cpu, u32 key) {
  const RecompFunc fn = LookupRecompiledFunction(key);
  if (fn == nullptr) return TranslatedRun::kNone;
  return fn(cpu) ? TranslatedRun::kRan : TranslatedRun::kDeclined;
}

}  // namespace gba
