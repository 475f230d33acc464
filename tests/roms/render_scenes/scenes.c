// One display scene per ROM for the drawing benchmark (bench/speed): the
// including file defines SCENE as one of the SCENE_* kinds. Each frame the
// scene moves a little (scroll, matrix, reference point or objects), so
// every visible line must be drawn again, while the CPU only waits for
// VBlank; SCENE_BLANK keeps the display in forced blank with the same CPU
// work, so that the difference of two runs is the cost of drawing.
#include "gba_bios.h"
#include "gba_io.h"

#define SCENE_BLANK 0
#define SCENE_TEXT 1
#define SCENE_AFFINE 2
#define SCENE_BITMAP 3
#define SCENE_OBJECTS 4
#define SCENE_BLEND 5
#define SCENE_WINDOWS 6

#define REG_WIN1H REG16(0x04000042)
#define REG_WIN1V REG16(0x04000046)
#define REG_BG_PA(n) REG16(0x04000020 + 0x10 * ((n) - 2))
#define REG_BG_PB(n) REG16(0x04000022 + 0x10 * ((n) - 2))
#define REG_BG_PC(n) REG16(0x04000024 + 0x10 * ((n) - 2))
#define REG_BG_PD(n) REG16(0x04000026 + 0x10 * ((n) - 2))
#define REG_BG_X(n) REG32(0x04000028 + 0x10 * ((n) - 2))
#define REG_BG_Y(n) REG32(0x0400002C + 0x10 * ((n) - 2))
#define DISPCNT_MODE2 0x0002u
#define DISPCNT_FORCED_BLANK 0x0080u
#define DISPCNT_WIN1 0x4000u
#define BGCNT_COLOUR8 0x0080u
#define WIN_EFFECTS 0x20u

#define TEXT_MAP(n) (24 + (n))  // screen blocks 24-27
#define AFFINE_MAP(n) (28 + 2 * ((n) - 2))  // 28 and 30, 1 KB each
#define TILES4 0  // char block 0: 4-bit tiles
#define TILES8 1  // char block 1: 8-bit tiles
#define OBJ_SIZE_16 1

static uint32_t Hash(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  v *= 0x846CA68Bu;
  v ^= v >> 16;
  return v;
}

static void Palettes(void) {
  volatile uint16_t *bg = (volatile uint16_t *)BG_PALETTE;
  volatile uint16_t *obj = (volatile uint16_t *)OBJ_PALETTE;
  for (uint32_t i = 0; i < 256; ++i) {
    bg[i] = RGB15(i & 31u, (i * 3u) & 31u, (i * 7u) & 31u);
    obj[i] = RGB15((i * 5u) & 31u, 31u - (i & 31u), (i * 11u) & 31u);
  }
}

// 64 tiles of each depth; about one pixel in eight is transparent.
static __attribute__((unused)) void Tiles(void) {
  volatile uint16_t *four = (volatile uint16_t *)CHAR_BLOCK_ADDR(TILES4);
  volatile uint16_t *eight = (volatile uint16_t *)CHAR_BLOCK_ADDR(TILES8);
  volatile uint16_t *objects = (volatile uint16_t *)OBJ_TILES;
  for (uint32_t i = 0; i < 64 * 16; ++i) {
    const uint32_t r = Hash(i + 1u);
    uint16_t v = 0;
    for (uint32_t n = 0; n < 4; ++n) v |= (uint16_t)(((r >> (3 * n)) & 7u ? (r >> (12 + 4 * n)) & 15u : 0u) << (4 * n));
    four[i] = v;
    objects[i] = (uint16_t)(v | 0x1111u);
  }
  for (uint32_t i = 0; i < 64 * 32; ++i) {
    const uint32_t r = Hash(i + 5000u);
    eight[i] = (uint16_t)(((r & 7u) ? (r >> 8) & 0xFFu : 0u) | (((r >> 3) & 7u) ? r >> 24 : 0u) << 8);
  }
}

// Text maps of random 4-bit tiles, palette banks and flips.
static __attribute__((unused)) void TextMaps(void) {
  for (uint32_t n = 0; n < 4; ++n) {
    volatile uint16_t *map = (volatile uint16_t *)SCREEN_BLOCK_ADDR(TEXT_MAP(n));
    for (uint32_t i = 0; i < 32 * 32; ++i) map[i] = (uint16_t)(Hash(i + 100u * n) & 0xFC3Fu);
    REG_BGCNT(n) = BGCNT_PRIORITY(n) | BGCNT_CHAR_BASE(TILES4) | BGCNT_SCREEN_BASE(TEXT_MAP(n));
  }
}

// 256 x 256 affine maps of 8-bit tiles, wrapping.
static __attribute__((unused)) void AffineMaps(void) {
  for (uint32_t n = 2; n < 4; ++n) {
    volatile uint16_t *map = (volatile uint16_t *)SCREEN_BLOCK_ADDR(AFFINE_MAP(n));
    for (uint32_t i = 0; i < 32 * 32 / 2; ++i) map[i] = (uint16_t)(Hash(i + 7u * n) & 0x3F3Fu);
    REG_BGCNT(n) = BGCNT_PRIORITY(n) | BGCNT_CHAR_BASE(TILES8) | BGCNT_SCREEN_BASE(AFFINE_MAP(n)) | BGCNT_WRAP |
                   BGCNT_SIZE(1);
  }
}

static __attribute__((unused)) void Bitmap(void) {
  for (uint32_t y = 0; y < SCREEN_HEIGHT; ++y) {
    for (uint32_t x = 0; x < SCREEN_WIDTH; ++x) VRAM[y * SCREEN_WIDTH + x] = (uint16_t)(Hash(y * 256u + x) & 0x7FFFu);
  }
}

// `count` 16 x 16 objects spread over the screen, moved along with the frame.
static __attribute__((unused)) void Objects(uint32_t count, uint32_t frame) {
  volatile uint16_t *oam = (volatile uint16_t *)OAM;
  for (uint32_t i = 0; i < OAM_ENTRIES; ++i) {
    const uint32_t r = Hash(i + 900u);
    const uint32_t x = (r + frame) & 255u, y = ((r >> 8) & 127u) + ((r >> 16) & 31u);
    oam[4 * i] = i < count ? (uint16_t)(ATTR0_Y(y - 16u) | ATTR0_SQUARE) : ATTR0_HIDDEN;
    oam[4 * i + 1] = (uint16_t)(ATTR1_X(x - 16u) | ATTR1_SIZE(OBJ_SIZE_16) | ((r >> 20) & 1u ? 0x1000u : 0u));
    oam[4 * i + 2] = (uint16_t)(ATTR2_TILE(4u * ((r >> 16) & 15u)) | ATTR2_PRIORITY((r >> 24) & 3u) |
                                ATTR2_PALETTE((r >> 26) & 15u));
  }
}

static void Setup(void) {
  Palettes();
#if SCENE == SCENE_BITMAP
  Bitmap();
  REG_DISPCNT = DISPCNT_MODE3 | DISPCNT_BG2;
#else
  Tiles();
  TextMaps();
  AffineMaps();
#endif
#if SCENE == SCENE_BLANK
  REG_DISPCNT = DISPCNT_FORCED_BLANK | DISPCNT_BG0;
#elif SCENE == SCENE_TEXT
  REG_DISPCNT = DISPCNT_MODE0 | DISPCNT_BG0 | DISPCNT_BG1 | DISPCNT_BG2 | DISPCNT_BG3;
#elif SCENE == SCENE_AFFINE
  REG_DISPCNT = DISPCNT_MODE2 | DISPCNT_BG2 | DISPCNT_BG3;
#elif SCENE == SCENE_OBJECTS
  REG_DISPCNT = DISPCNT_MODE0 | DISPCNT_BG0 | DISPCNT_OBJ | DISPCNT_OBJ_1D;
#elif SCENE == SCENE_BLEND
  REG_DISPCNT = DISPCNT_MODE0 | DISPCNT_BG0 | DISPCNT_BG1 | DISPCNT_BG2;
  REG_BLDCNT = BLD_TOP_BG(0) | BLD_TOP_BG(1) | BLD_EFFECT_ALPHA | BLD_BOTTOM_BG(2) | BLD_BOTTOM_BACKDROP;
  REG_BLDALPHA = BLDALPHA_WEIGHTS(9, 7);
#elif SCENE == SCENE_WINDOWS
  REG_DISPCNT = DISPCNT_MODE0 | DISPCNT_BG0 | DISPCNT_BG1 | DISPCNT_BG2 | DISPCNT_OBJ | DISPCNT_OBJ_1D | DISPCNT_WIN0 |
                DISPCNT_WIN1;
  REG_WININ = (uint16_t)((WIN_BG(0) | WIN_BG(1) | WIN_OBJ) | (WIN_BG(2) | WIN_BG(0) | WIN_EFFECTS) << 8);
  REG_WINOUT = WIN_BG(1) | WIN_BG(2) | WIN_OBJ;
  REG_BLDCNT = BLD_TOP_BG(0) | BLD_EFFECT_ALPHA | BLD_BOTTOM_BG(2);
  REG_BLDALPHA = BLDALPHA_WEIGHTS(8, 8);
#endif
}

static void Move(uint32_t frame) {
#if SCENE == SCENE_AFFINE
  for (uint32_t n = 2; n < 4; ++n) {
    const int32_t s = (int32_t)(frame & 63u) - 32;
    REG_BG_PA(n) = (uint16_t)(256 + s);
    REG_BG_PB(n) = (uint16_t)(n == 2 ? s : -s);
    REG_BG_PC(n) = (uint16_t)(n == 2 ? -s : s);
    REG_BG_PD(n) = (uint16_t)(256 - s);
    REG_BG_X(n) = frame << 8;
    REG_BG_Y(n) = (frame * n) << 7;
  }
#elif SCENE == SCENE_BITMAP
  REG_BG_X(2) = (frame & 7u) << 8;
#elif SCENE == SCENE_OBJECTS
  Objects(OAM_ENTRIES, frame);
  REG_BGHOFS(0) = (uint16_t)frame;
#elif SCENE == SCENE_WINDOWS
  Objects(16, frame);
  const uint32_t x = frame & 63u;
  REG_WIN0H = WIN_SPAN(x, x + 120u);
  REG_WIN0V = WIN_SPAN(20u, 120u);
  REG_WIN1H = WIN_SPAN(100u, 220u - x);
  REG_WIN1V = WIN_SPAN(60u, 150u);
  for (uint32_t n = 0; n < 3; ++n) REG_BGHOFS(n) = (uint16_t)(frame * (n + 1u));
#else
  for (uint32_t n = 0; n < 4; ++n) {
    REG_BGHOFS(n) = (uint16_t)(frame * (n + 1u));
    REG_BGVOFS(n) = (uint16_t)(frame * n / 2u);
  }
#endif
}

int main(void) {
  Setup();
  EnableVBlankInterrupt();
  for (uint32_t frame = 0;; ++frame) {
    VBlankIntrWait();
    Move(frame);
  }
}
