// Object mosaic on every kind of object: a regular, an affine (rotated) and
// a double-size affine 32x32 object, each drawn with and without mosaic, over
// a plain backdrop; the texels form a checkerboard of 2x2 blocks in four
// colours, so every mosaic block shows which texel it repeats. The picture
// stays still; the frame comparison with libmgba checks it.
#include "gba_hw.h"

#define REG_MOSAIC REG16(0x0400004C)
#define OBJ_PALETTE ((volatile uint16_t *)0x05000200)
#define OBJ_TILES ((volatile uint32_t *)0x06010000)
#define OAM ((volatile uint16_t *)0x07000000)
#define DISPCNT_OBJ 0x1000u
#define DISPCNT_OBJ_1D 0x0040u
#define ATTR0_AFFINE 0x0100u
#define ATTR0_DOUBLE 0x0300u
#define ATTR0_HIDDEN 0x0200u
#define ATTR0_MOSAIC 0x1000u
#define ATTR1_SIZE32 0x8000u
#define ATTR1_MATRIX(n) ((uint16_t)((n) << 9))

static void SetObj(int n, uint16_t a0, uint16_t a1, uint16_t a2) {
  OAM[n * 4] = a0;
  OAM[n * 4 + 1] = a1;
  OAM[n * 4 + 2] = a2;
}

int main(void) {
  REG16(0x05000000) = RGB15(4, 4, 8);  // backdrop
  OBJ_PALETTE[1] = RGB15(31, 0, 0);
  OBJ_PALETTE[2] = RGB15(0, 31, 0);
  OBJ_PALETTE[3] = RGB15(0, 0, 31);
  OBJ_PALETTE[4] = RGB15(31, 31, 0);
  // 16 4-bit tiles (32x32 in 1D mapping): texel (x, y) of the object has
  // colour 1 + ((x / 2 + y / 2) % 4), the whole object's coordinates.
  for (int tile = 0; tile < 16; ++tile) {
    const int tx = (tile % 4) * 8, ty = (tile / 4) * 8;
    for (int row = 0; row < 8; ++row) {
      uint32_t word = 0;
      for (int col = 0; col < 8; ++col) {
        const uint32_t colour = 1u + (uint32_t)(((tx + col) / 2 + (ty + row) / 2 + ((tx + col) / 8)) % 4);
        word |= colour << (4 * col);
      }
      OBJ_TILES[tile * 8 + row] = word;
    }
  }
  for (int n = 0; n < 128; ++n) SetObj(n, ATTR0_HIDDEN, 0, 0);
  // Matrix 0: a rotation of about 30 degrees, shrunk a little.
  OAM[3] = 0xE0;    // pa
  OAM[7] = 0x80;    // pb
  OAM[11] = 0xFF80; // pc
  OAM[15] = 0xE0;   // pd
  const uint16_t kinds[3] = {0, ATTR0_AFFINE, ATTR0_DOUBLE};
  for (int k = 0; k < 3; ++k) {
    for (int m = 0; m < 2; ++m) {
      const uint16_t y = (uint16_t)(8 + m * 76 + (k == 2 ? 0 : 8));
      const uint16_t x = (uint16_t)(5 + k * 78);
      SetObj(k * 2 + m, (uint16_t)(y | kinds[k] | (m ? ATTR0_MOSAIC : 0)),
             (uint16_t)(x | ATTR1_SIZE32 | (k ? ATTR1_MATRIX(0) : 0)), 0);
    }
  }
  REG_MOSAIC = 0x3200;  // objects: 3 wide, 4 tall
  REG_DISPCNT = DISPCNT_OBJ | DISPCNT_OBJ_1D;
  for (;;) {
  }
}
