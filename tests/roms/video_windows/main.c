// Windows and colour effects over two text backgrounds (BG0 checkerboard
// in front of BG1 stripes). Window 0 (top left) shows BG1 and objects
// without effects; window 1 (overlapping it, below right) shows BG0 alone
// (the backdrop through its holes) with effects and no objects; a round object-window sprite (bottom right)
// shows only BG1 with effects. The colour effect changes per band through
// an HBlank DMA into BLDCNT/BLDALPHA: alpha blending on lines 0-79,
// brightening on 80-119, darkening on 120-159. Semi-transparent objects
// blend in every band.
#include "gba_hw.h"

#define REG32(addr) (*(volatile uint32_t *)(addr))
#define REG_BGCNT(n) REG16(0x04000008 + 2 * (n))
#define REG_WIN0H REG16(0x04000040)
#define REG_WIN1H REG16(0x04000042)
#define REG_WIN0V REG16(0x04000044)
#define REG_WIN1V REG16(0x04000046)
#define REG_WININ REG16(0x04000048)
#define REG_WINOUT REG16(0x0400004A)
#define REG_BLDCNT_ALPHA REG32(0x04000050)
#define REG_BLDY REG16(0x04000054)
#define REG_DMA0SAD REG32(0x040000B0)
#define REG_DMA0DAD REG32(0x040000B4)
#define REG_DMA0CNT_L REG16(0x040000B8)
#define REG_DMA0CNT_H REG16(0x040000BA)

#define BG_PAL ((volatile uint16_t *)0x05000000)
#define OBJ_PAL ((volatile uint16_t *)0x05000200)
#define OAM16 ((volatile uint16_t *)0x07000000)

#define LAYER_BG0 0x01u
#define LAYER_BG1 0x02u
#define LAYER_OBJ 0x10u
#define LAYER_BACKDROP 0x20u
#define LAYER_EFFECTS 0x20u

#define EFFECT_ALPHA 0x0040u
#define EFFECT_BRIGHTEN 0x0080u
#define EFFECT_DARKEN 0x00C0u
#define SECOND(layers) ((layers) << 8)
#define WEIGHTS(eva, evb) ((uint32_t)((eva) | (evb) << 8))

// BLDCNT (low half) and BLDALPHA (high half) of each band.
static const uint32_t kBandEffect[3] = {
    LAYER_BG0 | EFFECT_ALPHA | SECOND(LAYER_BG0 | LAYER_BG1 | LAYER_BACKDROP) | WEIGHTS(10, 6) << 16,
    LAYER_BG0 | LAYER_BG1 | EFFECT_BRIGHTEN | SECOND(LAYER_BG0) | WEIGHTS(8, 8) << 16,
    LAYER_BG0 | LAYER_BG1 | LAYER_OBJ | EFFECT_DARKEN | SECOND(LAYER_BG0 | LAYER_BG1) | WEIGHTS(6, 10) << 16,
};
static uint32_t gLineEffect[161];

static void WriteVram(uint32_t offset, uint16_t value) { VRAM[offset >> 1] = value; }

static void SetTexel4(uint32_t tileBase, uint32_t x, uint32_t y, uint32_t nibble) {
  const uint32_t offset = tileBase + (y << 2) + (x >> 1);
  const uint32_t half = offset & ~1u;
  const uint32_t shift = ((offset & 1) << 3) + ((x & 1) << 2);
  VRAM[half >> 1] = (uint16_t)((VRAM[half >> 1] & ~(0xFu << shift)) | (nibble << shift));
}

// Tiles 1-2 (solid colours 1 and 2) and 3 (stripes of colours 3 and 4) in
// character block 0; maps in screen blocks 30 (BG0) and 31 (BG1).
static void DrawBackgrounds(void) {
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      SetTexel4(1 * 32, x, y, 1);
      SetTexel4(2 * 32, x, y, (x == 3 || y == 3) ? 0 : 2);  // a transparent cross
      SetTexel4(3 * 32, x, y, y < 4 ? 3 : 4);
    }
  }
  for (uint32_t row = 0; row < 32; ++row) {
    for (uint32_t col = 0; col < 32; ++col) {
      WriteVram(0xF000 + (row * 32 + col) * 2, (uint16_t)(1 + (((col >> 1) + (row >> 1)) & 1)));
      WriteVram(0xF800 + (row * 32 + col) * 2, 3);
    }
  }
  BG_PAL[0] = RGB15(4, 4, 12);
  BG_PAL[1] = RGB15(31, 8, 0);
  BG_PAL[2] = RGB15(28, 24, 0);
  BG_PAL[3] = RGB15(0, 24, 8);
  BG_PAL[4] = RGB15(0, 16, 28);
  REG_BGCNT(0) = 1 | 30 << 8;
  REG_BGCNT(1) = 2 | 31 << 8;
}

// Object tiles: 512 a 32x32 solid square (16 tiles), 528 a 64x64 disc
// (64 tiles, one-dimensional mapping).
static void DrawObjectTiles(void) {
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 32; ++x) {
      const uint32_t tile = 512 + (y >> 3) * 4 + (x >> 3);
      SetTexel4(0x10000 + tile * 32, x & 7, y & 7, (x < 2 || y < 2 || x > 29 || y > 29) ? 2 : 1);
    }
  }
  for (uint32_t y = 0; y < 64; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      const int32_t dx = (int32_t)x - 32, dy = (int32_t)y - 32;
      const uint32_t tile = 528 + (y >> 3) * 8 + (x >> 3);
      SetTexel4(0x10000 + tile * 32, x & 7, y & 7, dx * dx + dy * dy < 30 * 30 ? 1 : 0);
    }
  }
  OBJ_PAL[1] = RGB15(31, 31, 31);
  OBJ_PAL[2] = RGB15(31, 0, 31);
  OBJ_PAL[16 + 1] = RGB15(0, 31, 31);
  OBJ_PAL[16 + 2] = RGB15(0, 0, 31);
}

static void SetObject(uint32_t index, uint16_t attr0, uint16_t attr1, uint16_t attr2) {
  OAM16[index * 4 + 0] = attr0;
  OAM16[index * 4 + 1] = attr1;
  OAM16[index * 4 + 2] = attr2;
}

#define SQUARE 0x0000u
#define SIZE_32 0x8000u
#define SIZE_64 0xC000u
#define SEMI 0x0400u
#define OBJ_WINDOW 0x0800u

static void PlaceObjects(void) {
  for (uint32_t i = 0; i < 128; ++i) SetObject(i, 0x0200, 0, 0);
  SetObject(0, 12 | SEMI, SIZE_32 | 150, 512);              // semi-transparent, alpha band
  SetObject(1, 12, SIZE_32 | 196, 512 | 0x1000);            // opaque, palette bank 1
  SetObject(2, 84 | SEMI, SIZE_32 | 150, 512 | 0x1000);     // semi-transparent, brighten band
  SetObject(7, 84, SIZE_32 | 124, 512);                     // cut off by window 1 (no objects)
  SetObject(3, 124 | SEMI, SIZE_32 | 20, 512);              // semi-transparent, darken band
  SetObject(4, 124, SIZE_32 | 60, 512);                     // opaque, darken band (a first target)
  SetObject(5, 92 | OBJ_WINDOW, SIZE_64 | 168, 528);        // the object window disc
  SetObject(6, 30, SIZE_32 | 30, 512 | 0x1000);             // inside window 0
}

static void SetUpWindows(void) {
  REG_WIN0H = 10 << 8 | 90;
  REG_WIN0V = 10 << 8 | 60;
  REG_WIN1H = 60 << 8 | 140;
  REG_WIN1V = 40 << 8 | 120;
  REG_WININ = (LAYER_BG1 | LAYER_OBJ) | (LAYER_BG0 | LAYER_EFFECTS) << 8;
  REG_WINOUT = (LAYER_BG0 | LAYER_BG1 | LAYER_OBJ | LAYER_EFFECTS) | (LAYER_BG1 | LAYER_EFFECTS) << 8;
  REG_BLDY = 8;
}

static void FillLineEffects(void) {
  for (uint32_t line = 0; line <= 160; ++line) {
    gLineEffect[line] = kBandEffect[line < 80 ? 0 : line < 120 ? 1 : 2];
  }
}

static void StartFrame(void) {
  REG_DMA0CNT_H = 0;
  REG_BLDCNT_ALPHA = gLineEffect[0];
  REG_DMA0SAD = (uint32_t)&gLineEffect[1];
  REG_DMA0DAD = 0x04000050;
  REG_DMA0CNT_L = 1;
  // 32-bit units, destination fixed, repeat, at HBlank.
  REG_DMA0CNT_H = 0x8000 | 0x2000 | 0x0400 | 0x0200 | 0x0040;
}

int main(void) {
  REG_DISPCNT = 0x0080;  // forced blank while drawing
  DrawBackgrounds();
  DrawObjectTiles();
  PlaceObjects();
  SetUpWindows();
  FillLineEffects();
  for (;;) {
    while (REG_VCOUNT <= VBLANK_FIRST_LINE) {
    }
    StartFrame();
    // Mode 0, BG0, BG1, objects (1D), windows 0 and 1 and the object window.
    REG_DISPCNT = 0x0100 | 0x0200 | 0x1000 | 0x0040 | 0x2000 | 0x4000 | 0x8000;
    while (REG_VCOUNT >= VBLANK_FIRST_LINE) {
    }
  }
}
