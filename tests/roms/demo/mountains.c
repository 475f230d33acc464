// A mountain range on the horizon, its outline the sum of two triangle waves.
#include "demo.h"

static const uint16_t kMountainColour = RGB15(9, 4, 12);

// Triangle wave of the given period (a power of two) and peak height.
static uint32_t Triangle(uint32_t x, uint32_t periodShift, uint32_t height) {
  const uint32_t period = 1u << periodShift;
  const uint32_t phase = x & (period - 1);
  const uint32_t rise = phase < period / 2 ? phase : period - phase;
  return (rise * height) >> (periodShift - 1);
}

void DrawMountains(void) {
  for (uint32_t x = 0; x < SCREEN_WIDTH; ++x) {
    const uint32_t height = 4 + Triangle(x + 20, 7, 18) + Triangle(x + 7, 5, 6);
    for (uint32_t y = HORIZON_Y - height; y < HORIZON_Y; ++y) {
      VRAM[y * SCREEN_WIDTH + x] = kMountainColour;
    }
  }
}
