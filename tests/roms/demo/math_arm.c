// Integer helpers in ARM code (the CPU has no divide instruction).
#include "demo.h"

// Restoring shift-and-subtract division; a zero denominator yields 0.
uint32_t UnsignedDivide(uint32_t numerator, uint32_t denominator) {
  if (denominator == 0) return 0;
  uint32_t quotient = 0;
  uint32_t remainder = 0;
  for (int32_t bit = 31; bit >= 0; --bit) {
    remainder = (remainder << 1) | ((numerator >> bit) & 1u);
    if (remainder >= denominator) {
      remainder -= denominator;
      quotient |= 1u << bit;
    }
  }
  return quotient;
}
