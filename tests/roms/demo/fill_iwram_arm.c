// A span fill that runs from IWRAM. crt0 copies the .iwram section to work RAM; the
// ROM code calls the routine through gFillSpan, a pointer in initialised data.
#include "demo.h"

// Fills count pixels from dst with colour: halfword stores up to a word boundary,
// word stores (two pixels each) for the bulk, then the last halfword if any.
IWRAM_CODE static void FillSpan(volatile uint16_t *dst, uint32_t count, uint32_t colour) {
  if (count == 0) return;
  if ((uintptr_t)dst & 2u) {
    *dst++ = (uint16_t)colour;
    --count;
  }
  volatile uint32_t *words = (volatile uint32_t *)dst;
  const uint32_t pair = (colour & 0xFFFFu) | (colour << 16);
  for (; count >= 2; count -= 2) *words++ = pair;
  if (count) *(volatile uint16_t *)words = (uint16_t)colour;
}

FillSpanRoutine gFillSpan = FillSpan;
