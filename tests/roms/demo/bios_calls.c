// Firmware calls (Thumb SWI numbers). Arguments arrive in r0 and r1 as the
// calling convention puts them, which is where the firmware reads them.
#include "demo.h"

void VBlankIntrWait(void) {
  __asm__ volatile("swi 0x05" ::: "r0", "r1", "r2", "r3", "memory");
}

void Lz77UnCompWram(const void *source, void *dest) {
  register const void *r0 __asm__("r0") = source;
  register void *r1 __asm__("r1") = dest;
  __asm__ volatile("swi 0x11" : "+r"(r0), "+r"(r1) : : "r2", "r3", "memory");
}

void Lz77UnCompVram(const void *source, void *dest) {
  register const void *r0 __asm__("r0") = source;
  register void *r1 __asm__("r1") = dest;
  __asm__ volatile("swi 0x12" : "+r"(r0), "+r"(r1) : : "r2", "r3", "memory");
}
