// Checkered floor in perspective, ARM code. Each line below the horizon lies at a
// depth inversely proportional to its distance from the horizon; the tiles darken
// towards the horizon.
#include "demo.h"

#define FLOOR_DEPTH_SCALE 4096u // depth of the line right below the horizon
#define TILE_SHIFT 5           // tile size in texture units: 32
#define MIN_BRIGHTNESS 6u      // in 1/32 steps, at the horizon
#define CENTRE_X (SCREEN_WIDTH / 2)

// The two tile colours, initialised data in EWRAM.
EWRAM_DATA static uint16_t gTileColours[2] = {RGB15(29, 26, 20), RGB15(10, 6, 16)};

static void DrawFloorLine(uint32_t y) {
  const uint32_t distance = y - HORIZON_Y + 1;
  const uint32_t depth = UnsignedDivide(FLOOR_DEPTH_SCALE, distance);
  const uint32_t brightness =
      MIN_BRIGHTNESS + ((32u - MIN_BRIGHTNESS) * distance) / (SCREEN_HEIGHT - HORIZON_Y);
  const uint16_t light = ScaleColour(gTileColours[0], brightness);
  const uint16_t dark = ScaleColour(gTileColours[1], brightness);
  const uint32_t row = depth >> TILE_SHIFT;
  volatile uint16_t *line = VRAM + y * SCREEN_WIDTH;
  for (int32_t x = 0; x < SCREEN_WIDTH; ++x) {
    // Texture coordinate across the floor; the offset keeps negative values away
    // from the tile parity (arithmetic shift of a negative number rounds down).
    const int32_t u = ((x - CENTRE_X) * (int32_t)depth) >> 6;
    const uint32_t column = (uint32_t)(u + (1 << 20)) >> TILE_SHIFT;
    line[x] = ((row ^ column) & 1u) ? dark : light;
  }
}

void DrawFloor(void) {
  for (uint32_t y = HORIZON_Y; y < SCREEN_HEIGHT; ++y) DrawFloorLine(y);
}
