// Graphics set-up: palettes by DMA, tiles unpacked straight into VRAM with
// LZ77UnCompVram, the four maps unpacked into work RAM with LZ77UnCompWram and
// copied to their screen blocks by DMA, then the display registers.
#include "demo.h"

#define PALETTE_WORDS (256 * 2 / 4)

void LoadGraphics(void) {
  DmaCopy32(gDemoBgPalette, BG_PALETTE, PALETTE_WORDS);
  DmaCopy32(gDemoObjPalette, OBJ_PALETTE, PALETTE_WORDS);
  Lz77UnCompVram(gDemoBgTilesLz, (void *)0x06000000);
  Lz77UnCompVram(gDemoObjTilesLz, (void *)OBJ_TILES);
  Lz77UnCompWram(gDemoBgMapsLz, EWRAM_SCRATCH);
  DmaCopy32(EWRAM_SCRATCH, SCREEN_BLOCK_ADDR(FIRST_SCREEN_BLOCK), BG_LAYERS * MAP_BYTES / 4);
}

// Priority follows the layer number: clouds in front, sky at the back.
void SetupDisplay(void) {
  for (uint32_t bg = 0; bg < BG_LAYERS; ++bg) {
    REG_BGCNT(bg) = BGCNT_PRIORITY(bg) | BGCNT_CHAR_BASE(0) | BGCNT_SCREEN_BASE(FIRST_SCREEN_BLOCK + bg);
    REG_BGHOFS(bg) = 0;
    REG_BGVOFS(bg) = 0;
  }
  // The clouds (and the semi-transparent shadows) mix with everything behind them.
  REG_BLDCNT = BLD_TOP_BG(BG_CLOUDS) | BLD_EFFECT_ALPHA | BLD_BOTTOM_BG(BG_HILLS) |
               BLD_BOTTOM_BG(BG_MOUNTAINS) | BLD_BOTTOM_BG(BG_SKY) | BLD_BOTTOM_OBJ | BLD_BOTTOM_BACKDROP;
  REG_BLDALPHA = BLDALPHA_WEIGHTS(10, 8);
  REG_DISPCNT = DISPCNT_MODE0 | DISPCNT_OBJ_1D | DISPCNT_BG0 | DISPCNT_BG1 | DISPCNT_BG2 | DISPCNT_BG3 |
                DISPCNT_OBJ;
}
