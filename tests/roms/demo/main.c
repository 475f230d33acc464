// Entry of the demo: switch to the bitmap mode, draw the scene, then count frames.
#include "demo.h"

int main(void) {
  REG_DISPCNT = DISPCNT_MODE3 | DISPCNT_BG2;
  RunScene();
  IdleForever();
}
