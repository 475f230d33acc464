// The demo: a sunset landscape in display mode 0 (sky, far mountains, near hills
// and a semi-transparent cloud layer on four scrolling text backgrounds), a
// walking character, bouncing balls with blended shadows, a boot counter kept in
// battery save memory, and a looping tune streamed to sound FIFO A.
//
// Pacing: the VBlank interrupt counts frames; the main loop waits with
// VBlankIntrWait, commits the shadow OAM and scroll values, then computes the
// next picture purely from the frame count, so what is shown depends only on
// how many VBlanks have passed.
#ifndef VELMORA_DEMO_H
#define VELMORA_DEMO_H

#include "gba_io.h"

// Background layers: screen base blocks 28-31 hold the maps of BG0-BG3 in that
// order, so one 8 KB copy fills all four; every tile lives in character block 0.
#define BG_CLOUDS 0
#define BG_HILLS 1
#define BG_MOUNTAINS 2
#define BG_SKY 3
#define BG_LAYERS 4
#define FIRST_SCREEN_BLOCK 28
#define MAP_BYTES 0x800u

// Ground lines for the objects (the path on the hills layer, the front grass).
#define WALKER_FEET_Y 150
#define BALL_FLOOR_Y 158

// Graphics made at build time (demo_assets.s, from tests/roms/tools/demo_assets.cpp).
typedef struct {
  uint16_t walker;  // four 16x32 frames, 8 tiles each
  uint16_t ball;    // 16x16
  uint16_t shadow;  // 16x8
  uint16_t sun;     // 32x32
  uint16_t glyphs;  // one 8x8 tile per character of gDemoGlyphOrder
} DemoObjTiles;

extern const uint8_t gDemoBgTilesLz[];
extern const uint8_t gDemoBgMapsLz[];
extern const uint8_t gDemoObjTilesLz[];
extern const uint16_t gDemoBgPalette[256];
extern const uint16_t gDemoObjPalette[256];
extern const DemoObjTiles gDemoObjTiles;
extern const char gDemoGlyphOrder[];

// One object's three attributes as the hardware holds them (8 bytes with the
// affine parameter slot that this demo leaves alone).
typedef struct {
  uint16_t attr0, attr1, attr2, unused;
} ObjAttr;

// Fixed object slots of the shadow OAM. A lower slot wins where objects of
// equal priority overlap, so the balls (nearest) come before the walker.
enum {
  OBJ_TITLE = 0,   // "VELMORA", 7 glyphs
  OBJ_LABEL = 7,   // "BOOT", 4 glyphs
  OBJ_DIGITS = 11, // the boot counter, DIGIT_COUNT digits
  DIGIT_COUNT = 4,
  OBJ_BALLS = OBJ_DIGITS + DIGIT_COUNT,
  BALL_COUNT = 3,
  OBJ_WALKER = OBJ_BALLS + BALL_COUNT,
  OBJ_SHADOWS = OBJ_WALKER + 1, // one semi-transparent shadow per ball
  OBJ_SUN = OBJ_SHADOWS + BALL_COUNT,
};

// The state the main loop computes and the next VBlank shows.
typedef struct {
  ObjAttr oam[OAM_ENTRIES];
  uint16_t scrollX[BG_LAYERS];
} FrameState;

extern FrameState gFrame;

typedef void (*SetupStep)(void);
typedef void (*FrameTask)(uint32_t frame);
typedef void (*SynthRoutine)(int8_t *out);

// External work RAM after the linked .ewram data is free for large buffers: the
// maps are unpacked there first, and the tune overwrites them later.
extern uint8_t __ewram_end[];
#define EWRAM_SCRATCH ((uint8_t *)__ewram_end)
#define TUNE_BUFFER ((int8_t *)__ewram_end)

// bios_calls.c (Thumb): firmware calls.
void VBlankIntrWait(void);
void Lz77UnCompWram(const void *source, void *dest);
void Lz77UnCompVram(const void *source, void *dest);

// dma.c (Thumb): immediate 32-bit DMA 3 copies.
void DmaCopy32(const void *source, uint32_t dest, uint32_t words);

// boot_counter.c (Thumb): the counter in save memory.
extern uint32_t gBootCount;
void CountBoot(void);

// graphics.c (Thumb): palettes, tiles, maps and display registers.
void LoadGraphics(void);
void SetupDisplay(void);

// sound.c (Thumb) and synth_iwram_arm.c (ARM in IWRAM, called through gSynthesize).
#define SAMPLES_PER_FRAME 228  // timer 0 overflows once per 1232-cycle scanline
#define TUNE_STEPS 32
#define FRAMES_PER_STEP 8
#define TUNE_FRAMES (TUNE_STEPS * FRAMES_PER_STEP)
#define TUNE_SAMPLES (TUNE_FRAMES * SAMPLES_PER_FRAME)
#define TUNE_PADDING 32 // silence the FIFO may fetch past the end before the restart
extern SynthRoutine gSynthesize;
void SetupSound(void);
void RestartTune(void);

// irq_arm.c (ARM): the interrupt handler and the frame count it keeps.
extern volatile uint32_t gVBlankCount;
void IrqHandler(void);
void EnableVBlankInterrupt(void);

// scene.c (Thumb): the per-frame tasks and the commit at VBlank.
extern FrameTask gFrameTasks[];
void RunFrameTasks(uint32_t frame);
void CommitFrame(void);
void SetupText(void);
void UpdateScroll(uint32_t frame);
void UpdateWalker(uint32_t frame);
void PlaceText(uint32_t firstSlot, const char *text, int32_t x, int32_t y);

// balls_arm.c (ARM).
void UpdateBalls(uint32_t frame);

// math_arm.c (ARM).
uint32_t UnsignedDivide(uint32_t numerator, uint32_t denominator);

#endif
