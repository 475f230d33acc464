// The names the exported C++ sources use besides the CPU: the fixed-width
// integer types and size_t (also in the global namespace, where the generated
// text names them unqualified), and the exported form of the function table
// with its accessors. The generated "recomp_table.cpp" defines
// LookupRecompiledFunction and GetRecompRomInfo, "rom_data.cpp" defines
// GetEmbeddedRomData; RecompRomInfo and the two ROM accessors are the ones
// every game source provides (runtime/core/game_source.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <cstddef>
#include <cstdint>

#include "common/gba_types.h"
#include "runtime/core/game_source.h"

namespace gba {

class GbaCpu;

// A generated function: runs guest code from cpu.r[15] and returns true, or
// returns false at once when r15 is not one of its instructions.
using RecompFunc = bool (*)(GbaCpu&);

struct RecompEntry {
  u32 startAddr;
  u32 endAddr;  // last instruction, inclusive
  u8 isThumb;
  RecompFunc fn;
};

// Bit 0 of the argument selects the mode (1 Thumb); null when no generated
// function covers the address.
RecompFunc LookupRecompiledFunction(uint32_t addrWithModeBit);

}  // namespace gba
