// A compute-bound program for the speed benchmark: ROM-resident Thumb code
// that never waits, mixing arithmetic, loads and stores, branches and calls.
// The display stays in forced blank so the time goes to the processor.
#include <stdint.h>

#include "gba_hw.h"

#define TABLE_SIZE 64u

static uint32_t gTable[TABLE_SIZE];

__attribute__((noinline)) static uint32_t Scramble(uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

__attribute__((noinline)) static uint32_t SumTable(void) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < TABLE_SIZE; ++i) sum += gTable[i] >> (i & 7u);
  return sum;
}

int main(void) {
  REG_DISPCNT = 0x0080;  // forced blank
  volatile uint32_t* result = (volatile uint32_t*)0x03007000;
  uint32_t state = 0x12345678u;
  for (;;) {
    for (uint32_t i = 0; i < 256; ++i) {
      state = Scramble(state * 1664525u + 1013904223u);
      gTable[state & (TABLE_SIZE - 1)] += state;
      if (state & 1u) gTable[i & (TABLE_SIZE - 1)] ^= i;
    }
    *result = SumTable();
  }
}
