// Bouncing balls (ARM): each position is a closed form of the frame number, a
// parabola over a power-of-two bounce period and a triangle wave across the
// screen, so no state carries from frame to frame.
#include "demo.h"

#define BALL_SIZE 16
#define BALL_TRAVEL 200 // horizontal range in pixels
#define SHADOW_HEIGHT 8

typedef struct {
  uint32_t periodShift; // bounce period 1 << periodShift frames
  uint32_t height;      // top of the bounce in pixels
  uint32_t phase;       // frames
  uint32_t speed;       // horizontal steps per frame, 512 steps per round trip
  uint32_t start;       // first step
} BallPath;

static const BallPath kBalls[BALL_COUNT] = {
    {6, 52, 0, 1, 40},
    {5, 24, 9, 3, 300},
    {6, 38, 40, 2, 170},
};

static void PlaceBall(uint32_t index, const BallPath *path, uint32_t frame) {
  const int32_t period = 1 << path->periodShift;
  const int32_t u = 2 * (int32_t)((frame + path->phase) & (uint32_t)(period - 1)) - period;
  const uint32_t lift = (path->height * (uint32_t)(period * period - u * u)) >> (2 * path->periodShift);
  const uint32_t step = (frame * path->speed + path->start) & 511;
  const uint32_t across = step < 256 ? step : 511 - step;
  const uint32_t x = 8 + ((across * BALL_TRAVEL) >> 8);

  ObjAttr *ball = &gFrame.oam[OBJ_BALLS + index];
  ball->attr0 = ATTR0_Y(BALL_FLOOR_Y - BALL_SIZE - lift) | ATTR0_SQUARE;
  ball->attr1 = ATTR1_X(x) | ATTR1_SIZE(1);
  ball->attr2 = ATTR2_TILE(gDemoObjTiles.ball) | ATTR2_PRIORITY(1) | ATTR2_PALETTE(1 + index);

  ObjAttr *shadow = &gFrame.oam[OBJ_SHADOWS + index];
  shadow->attr0 = ATTR0_Y(BALL_FLOOR_Y - SHADOW_HEIGHT / 2 - 1) | ATTR0_WIDE | ATTR0_BLEND;
  shadow->attr1 = ATTR1_X(x) | ATTR1_SIZE(0);
  shadow->attr2 = ATTR2_TILE(gDemoObjTiles.shadow) | ATTR2_PRIORITY(1) | ATTR2_PALETTE(6);
}

void UpdateBalls(uint32_t frame) {
  for (uint32_t i = 0; i < BALL_COUNT; ++i) PlaceBall(i, &kBalls[i], frame);
}
