// The per-frame tasks: each computes part of the next picture from the frame
// number alone, into gFrame; CommitFrame shows it at the next VBlank.
#include "demo.h"

#define WALKER_X 56
#define WALKER_HEIGHT 32
#define SUN_X 150
#define SUN_Y 66
#define GLYPH_WIDTH 8

FrameState gFrame;

// Writable data (copied to IWRAM by crt0), so the calls stay indirect.
FrameTask gFrameTasks[] = {
    UpdateScroll, // Thumb
    UpdateWalker, // Thumb
    UpdateBalls,  // ARM
};

#define FRAME_TASK_COUNT (sizeof(gFrameTasks) / sizeof(gFrameTasks[0]))

void RunFrameTasks(uint32_t frame) {
  for (uint32_t i = 0; i < FRAME_TASK_COUNT; ++i) gFrameTasks[i](frame);
}

void CommitFrame(void) {
  DmaCopy32(gFrame.oam, OAM, sizeof(gFrame.oam) / 4);
  for (uint32_t bg = 0; bg < BG_LAYERS; ++bg) REG_BGHOFS(bg) = gFrame.scrollX[bg];
}

// Parallax: the nearer the layer, the faster it scrolls.
void UpdateScroll(uint32_t frame) {
  gFrame.scrollX[BG_CLOUDS] = (uint16_t)((frame * 3) >> 3);
  gFrame.scrollX[BG_HILLS] = (uint16_t)frame;
  gFrame.scrollX[BG_MOUNTAINS] = (uint16_t)(frame >> 2);
  gFrame.scrollX[BG_SKY] = 0;
}

// The walker stays in place while the ground moves under him: a new pose every
// 8 frames, one pixel higher in the two passing poses.
void UpdateWalker(uint32_t frame) {
  const uint32_t pose = (frame >> 3) & 3;
  const uint32_t y = WALKER_FEET_Y - (WALKER_HEIGHT - 1) - (pose & 1);
  ObjAttr *obj = &gFrame.oam[OBJ_WALKER];
  obj->attr0 = ATTR0_Y(y) | ATTR0_TALL;
  obj->attr1 = ATTR1_X(WALKER_X) | ATTR1_SIZE(2);
  obj->attr2 = ATTR2_TILE(gDemoObjTiles.walker + pose * 8) | ATTR2_PRIORITY(1) | ATTR2_PALETTE(0);
}

static uint32_t GlyphTile(char c) {
  for (uint32_t i = 0; gDemoGlyphOrder[i]; ++i) {
    if (gDemoGlyphOrder[i] == c) return gDemoObjTiles.glyphs + i;
  }
  return 0;
}

// One 8x8 object per character from firstSlot on; spaces leave their slot hidden.
void PlaceText(uint32_t firstSlot, const char *text, int32_t x, int32_t y) {
  for (uint32_t i = 0; text[i]; ++i, x += GLYPH_WIDTH) {
    if (text[i] == ' ') continue;
    ObjAttr *obj = &gFrame.oam[firstSlot++];
    obj->attr0 = ATTR0_Y(y) | ATTR0_SQUARE;
    obj->attr1 = ATTR1_X(x) | ATTR1_SIZE(0);
    obj->attr2 = ATTR2_TILE(GlyphTile(text[i])) | ATTR2_PRIORITY(0) | ATTR2_PALETTE(5);
  }
}

// The fixed objects: title, boot counter (last four decimal digits) and sun.
void SetupText(void) {
  for (uint32_t i = 0; i < OAM_ENTRIES; ++i) gFrame.oam[i].attr0 = ATTR0_HIDDEN;
  PlaceText(OBJ_TITLE, "VELMORA", (SCREEN_WIDTH - 7 * GLYPH_WIDTH) / 2, 6);

  char counter[] = "BOOT 0000";
  uint32_t value = gBootCount;
  for (uint32_t i = 0; i < DIGIT_COUNT; ++i) {
    const uint32_t tens = UnsignedDivide(value, 10);
    counter[sizeof(counter) - 2 - i] = (char)('0' + (value - tens * 10));
    value = tens;
  }
  PlaceText(OBJ_LABEL, counter, SCREEN_WIDTH - 4 - 9 * GLYPH_WIDTH, SCREEN_HEIGHT - 12);

  ObjAttr *sun = &gFrame.oam[OBJ_SUN];
  sun->attr0 = ATTR0_Y(SUN_Y) | ATTR0_SQUARE;
  sun->attr1 = ATTR1_X(SUN_X) | ATTR1_SIZE(2);
  sun->attr2 = ATTR2_TILE(gDemoObjTiles.sun) | ATTR2_PRIORITY(3) | ATTR2_PALETTE(4);
}
