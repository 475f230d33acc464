// A 32-bit boot counter in battery save memory, stored little-endian at
// 0x0E000000-3. The memory is byte-wide, so it is read and written one byte at a
// time. Erased memory (all 0xFF) counts as 0.
#include "demo.h"

#define COUNTER_BYTES 4

uint32_t gBootCount;

void CountBoot(void) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < COUNTER_BYTES; ++i) count |= (uint32_t)SAVE_MEMORY[i] << (8 * i);
  if (count == 0xFFFFFFFFu) count = 0;
  ++count;
  for (uint32_t i = 0; i < COUNTER_BYTES; ++i) SAVE_MEMORY[i] = (uint8_t)(count >> (8 * i));
  gBootCount = count;
}
