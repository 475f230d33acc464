// Checks the frame schedule from inside the guest with polling loops and
// interrupt waits (no instruction timing): the VBlank, HBlank and VCount
// flags of DISPSTAT against VCOUNT, the ignored writes to the flags and to
// VCOUNT, the VCount, VBlank and HBlank interrupts. The screen turns green
// when every check passes and red otherwise; a row of 8x8 markers at the
// top shows each check (white passed, black failed).
#include "timing.h"

#define CHECKS 10
static uint8_t sPassed[CHECKS];

static void VBlankIntrWait(void) { __asm__ volatile("swi 0x05" ::: "r0", "r1", "r2", "r3", "memory"); }

static void IntrWait(uint32_t mask) {
  register uint32_t r0 __asm__("r0") = 1;
  register uint32_t r1 __asm__("r1") = mask;
  __asm__ volatile("swi 0x04" : "+r"(r0), "+r"(r1) : : "r2", "r3", "memory");
}

static void WaitForLine(uint32_t line) {
  while (REG_VCOUNT != line) {
  }
}

// Samples DISPSTAT once VCOUNT has reached `line`, while still on it.
static uint16_t StatusAtLine(uint32_t line) {
  for (;;) {
    WaitForLine(line);
    const uint16_t stat = REG_DISPSTAT;
    if (REG_VCOUNT == line) return stat;
  }
}

static int VBlankFlagFollowsTheLines(void) {
  return (StatusAtLine(50) & STAT_VBLANK) == 0 && (StatusAtLine(160) & STAT_VBLANK) != 0 &&
         (StatusAtLine(226) & STAT_VBLANK) != 0 && (StatusAtLine(227) & STAT_VBLANK) == 0;
}

// The HBlank flag rises during line 60 and falls when line 61 begins; also in VBlank lines.
static int HBlankFlagRisesAndFallsOnEveryLine(void) {
  int ok = 1;
  const uint32_t lines[2] = {60, 200};
  for (uint32_t i = 0; i < 2; ++i) {
    WaitForLine(lines[i]);
    while (!(REG_DISPSTAT & STAT_HBLANK)) {
    }
    ok &= REG_VCOUNT == lines[i];
    while (REG_DISPSTAT & STAT_HBLANK) {
    }
    ok &= REG_VCOUNT == lines[i] + 1;
  }
  return ok;
}

static int VCountFlagMatchesItsLineOnly(void) {
  REG_DISPSTAT = STAT_LYC(80);
  const int ok = (StatusAtLine(79) & STAT_VCOUNT) == 0 && (StatusAtLine(80) & STAT_VCOUNT) != 0 &&
                 (StatusAtLine(81) & STAT_VCOUNT) == 0;
  REG_DISPSTAT = 0;
  return ok;
}

static int GuestWritesKeepTheFlagsAndCounter(void) {
  WaitForLine(40);
  REG_DISPSTAT = 0xFF07;  // flags as if in VBlank, HBlank and matching; LYC 255
  REG_VCOUNT = 200;
  const uint16_t stat = REG_DISPSTAT;
  const uint16_t line = REG_VCOUNT;
  REG_DISPSTAT = 0;
  return (stat & 0xFF00) == 0xFF00 && (stat & (STAT_VBLANK | STAT_VCOUNT)) == 0 && line < VBLANK_FIRST_LINE;
}

static int VCountInterruptAtItsLine(uint32_t line) {
  gVCountAtIrq = 0xFFFF;
  REG_DISPSTAT = STAT_VBLANK_IRQ | STAT_VCOUNT_IRQ | STAT_LYC(line);
  REG_IE = IRQ_VBLANK | IRQ_VCOUNT;
  IntrWait(IRQ_VCOUNT);
  const int ok = gVCountAtIrq == line;
  REG_IE = IRQ_VBLANK;
  REG_DISPSTAT = STAT_VBLANK_IRQ;
  return ok;
}

static int VBlankInterruptAtLine160(void) {
  VBlankIntrWait();
  const uint32_t line = REG_VCOUNT;
  return line == 160 || line == 161;
}

static int HBlankInterruptOnAll228Lines(void) {
  REG_DISPSTAT = STAT_VBLANK_IRQ | STAT_HBLANK_IRQ;
  REG_IE = IRQ_VBLANK | IRQ_HBLANK;
  VBlankIntrWait();
  VBlankIntrWait();
  VBlankIntrWait();  // the count of a whole frame is in place
  const int ok = gHBlanksPerFrame == 228;
  REG_IE = IRQ_VBLANK;
  REG_DISPSTAT = STAT_VBLANK_IRQ;
  return ok;
}

static void ShowVerdict(void) {
  int all = 1;
  for (uint32_t i = 0; i < CHECKS; ++i) all &= sPassed[i];
  volatile uint16_t *const palette = (volatile uint16_t *)0x05000000;
  palette[0] = all ? RGB15(0, 31, 0) : RGB15(31, 0, 0);
  // Markers: object tile 0 is a solid 8x8 block, drawn in colour 1 (passed)
  // or 2 (failed), in a row from (8, 8).
  volatile uint16_t *const objTiles = (volatile uint16_t *)0x06010000;
  for (uint32_t i = 0; i < 16; ++i) objTiles[i] = 0x1111;
  palette[256 + 1] = RGB15(31, 31, 31);
  palette[256 + 16 + 1] = RGB15(0, 0, 0);
  volatile uint16_t *const oam = (volatile uint16_t *)0x07000000;
  for (uint32_t i = 0; i < 128; ++i) oam[i * 4] = 0x0200;
  for (uint32_t i = 0; i < CHECKS; ++i) {
    oam[i * 4 + 0] = 8;
    oam[i * 4 + 1] = (uint16_t)(8 + i * 12);
    oam[i * 4 + 2] = sPassed[i] ? 0 : 0x1000;
  }
  REG_DISPCNT = 0x1000 | 0x0040;  // mode 0, objects only: the backdrop fills the screen
}

int main(void) {
  REG_DISPCNT = 0;
  REG_IME = 0;
  IRQ_HANDLER_SLOT = IrqHandler;
  REG_IF = 0xFFFF;

  sPassed[0] = VBlankFlagFollowsTheLines();
  sPassed[1] = HBlankFlagRisesAndFallsOnEveryLine();
  sPassed[2] = VCountFlagMatchesItsLineOnly();
  sPassed[3] = GuestWritesKeepTheFlagsAndCounter();
  REG_DISPSTAT = STAT_VBLANK_IRQ;
  REG_IE = IRQ_VBLANK;
  REG_IME = 1;
  sPassed[4] = VBlankInterruptAtLine160();
  sPassed[5] = VCountInterruptAtItsLine(100);
  sPassed[6] = VCountInterruptAtItsLine(0);
  sPassed[7] = VCountInterruptAtItsLine(200);
  sPassed[8] = HBlankInterruptOnAll228Lines();
  sPassed[9] = VBlankInterruptAtLine160();

  ShowVerdict();
  for (;;) VBlankIntrWait();
}
