// Stands in for the exported "rom_data.cpp" where the compiler has no #embed:
// the same accessor over the bytes of "embedded_rom.bin", which the assembler
// pulls in (the build puts the export folder on the assembler's search path).
#include "gba_types.h"

__asm__(
    ".pushsection .rodata\n"
    ".balign 16\n"
    ".globl vlm_embedded_rom_begin\n"
    ".hidden vlm_embedded_rom_begin\n"
    "vlm_embedded_rom_begin:\n"
    ".incbin \"embedded_rom.bin\"\n"
    ".globl vlm_embedded_rom_end\n"
    ".hidden vlm_embedded_rom_end\n"
    "vlm_embedded_rom_end:\n"
    ".popsection\n");

extern "C" const uint8_t vlm_embedded_rom_begin[];
extern "C" const uint8_t vlm_embedded_rom_end[];

namespace gba {

const uint8_t* GetEmbeddedRomData(size_t& outSize) {
  outSize = static_cast<size_t>(vlm_embedded_rom_end - vlm_embedded_rom_begin);
  return vlm_embedded_rom_begin;
}

}  // namespace gba
