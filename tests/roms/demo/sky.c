// Sunset sky: a vertical gradient from deep blue to orange, one colour per line.
#include "demo.h"

#define MIX_SHIFT 6 // gradient weights in 1/64 steps

static const uint16_t kSkyTop = RGB15(2, 4, 14);
static const uint16_t kSkyHorizon = RGB15(31, 18, 8);

// Weight of the horizon colour on line y: y * 64 / HORIZON_Y, by multiply and
// shift (Thumb code on this CPU has no divide and we link no helper library).
static uint32_t LineWeight(uint32_t y) {
  return (y * ((64u << 10) / HORIZON_Y)) >> 10;
}

static uint32_t MixChannel(uint32_t from, uint32_t to, uint32_t weight) {
  return (from * ((1u << MIX_SHIFT) - weight) + to * weight) >> MIX_SHIFT;
}

void DrawSky(void) {
  for (uint32_t y = 0; y < HORIZON_Y; ++y) {
    const uint32_t w = LineWeight(y);
    const uint32_t colour = RGB15(MixChannel(RGB15_RED(kSkyTop), RGB15_RED(kSkyHorizon), w),
                                  MixChannel(RGB15_GREEN(kSkyTop), RGB15_GREEN(kSkyHorizon), w),
                                  MixChannel(RGB15_BLUE(kSkyTop), RGB15_BLUE(kSkyHorizon), w));
    gFillSpan(VRAM + y * SCREEN_WIDTH, SCREEN_WIDTH, colour);
  }
}
