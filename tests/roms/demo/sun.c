// The setting sun: a pale halo and a bright disc, drawn line by line as spans.
#include "demo.h"

typedef struct {
  int32_t radius;
  uint16_t colour;
} SunLayer;

static const SunLayer kSunLayers[] = {
    {30, RGB15(31, 24, 12)}, // halo
    {22, RGB15(31, 30, 16)}, // disc
};

#define SUN_X 168
#define SUN_Y 84
#define SUN_LAYER_COUNT (sizeof(kSunLayers) / sizeof(kSunLayers[0]))

static void DrawDisc(int32_t cx, int32_t cy, int32_t radius, uint32_t colour) {
  for (int32_t dy = -radius; dy <= radius; ++dy) {
    const int32_t y = cy + dy;
    if (y < 0 || y >= HORIZON_Y) continue;
    const int32_t half = (int32_t)UnsignedSqrt((uint32_t)(radius * radius - dy * dy));
    int32_t left = cx - half;
    int32_t right = cx + half;
    if (left < 0) left = 0;
    if (right >= SCREEN_WIDTH) right = SCREEN_WIDTH - 1;
    if (left > right) continue;
    gFillSpan(VRAM + y * SCREEN_WIDTH + left, (uint32_t)(right - left + 1), colour);
  }
}

void DrawSun(void) {
  for (uint32_t i = 0; i < SUN_LAYER_COUNT; ++i) {
    DrawDisc(SUN_X, SUN_Y, kSunLayers[i].radius, kSunLayers[i].colour);
  }
}
