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

// Floor of the square root, one result bit per step.
uint32_t UnsignedSqrt(uint32_t value) {
  uint32_t root = 0;
  for (uint32_t bit = 1u << 30; bit != 0; bit >>= 2) {
    if (value >= root + bit) {
      value -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
  }
  return root;
}

uint16_t ScaleColour(uint16_t colour, uint32_t factor) {
  return RGB15((RGB15_RED(colour) * factor) >> 5, (RGB15_GREEN(colour) * factor) >> 5,
               (RGB15_BLUE(colour) * factor) >> 5);
}
