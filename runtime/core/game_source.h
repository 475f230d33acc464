// What a program supplies about the game it plays: the ROM bytes, the ROM
// metadata and the translated functions the dispatcher calls. The bundle
// loader supplies them from the bundle at the end of a converted executable;
// a program built from the exported C++ sources supplies them from its
// generated table and ROM data. A program links exactly one supplier.
#pragma once

#include <cstddef>

#include "common/cpu_layout.h"
#include "common/gba_types.h"

namespace gba {

class GbaCpu;

struct RecompRomInfo {
  const char* title = "";
  const char* gameCode = "";
  const char* makerCode = "";
  const char* sourceFile = "";
  u32 romSize = 0;
  u32 functionCount = 0;
  u32 translatedInstructionCount = 0;
  u32 saveKind = 0;  // the cartridge's save chip, a SaveKind code (common/save_kind.h)
  u32 timeModel = 0;  // the time model to run the game with, a timing::TimeModel code (common/memory_timing.h)
  u32 cartHardware = 0;  // the devices on the cartridge's port, an EncodeCartHardware code (common/cart_hardware.h)
};

// The ROM bytes (null when there are none) and their count.
const u8* GetEmbeddedRomData(std::size_t& outSize);
const RecompRomInfo& GetRecompRomInfo();

// How a translated function answered the dispatcher.
enum class TranslatedRun : u8 {
  kNone,      // no translated function covers the address
  kDeclined,  // one covers it but does not start there; nothing changed
  kRan,       // it ran guest instructions; r15 names where to continue
  kDeadline,  // the deadline came before its first instruction; nothing changed
};

// The results a translated function's native code returns (common/cpu_layout.h):
// kNativeNotMine is kDeclined, kNativeRan kRan, kNativeDeadline kDeadline.
using layout::NativeResult;
using layout::kNativeNotMine;
using layout::kNativeRan;
using layout::kNativeDeadline;

// `key` is the guest address with bit 0 set for Thumb code.
bool HasTranslatedFunction(u32 key);
TranslatedRun RunTranslatedFunction(GbaCpu& cpu, u32 key);

}  // namespace gba
