// Frame edges: the line the cartridge's code starts on, and the frame and
// line at which a held key first shows in KEYINPUT and at which it is
// released. Frames are counted as VBlank starts (line 160) seen so far.
// Result block at the start of EWRAM: a magic word, the start line, the
// press's frame and line, the release's frame and line, then 1 when done.
#include "gba_hw.h"

#define REG_KEYINPUT REG16(0x04000130)
#define KEY_A_BIT 1u
#define VBLANK_LINE 160u
#define RESULT ((volatile uint32_t *)0x02000000)
#define RESULT_MAGIC 0x45444745u  // "EDGE"

int main(void) {
  const uint32_t startLine = REG_VCOUNT;
  for (int i = 2; i <= 6; ++i) RESULT[i] = 0;
  RESULT[0] = RESULT_MAGIC;
  RESULT[1] = startLine;
  uint32_t frames = 0, lastLine = startLine;
  int waitingForRelease = 0;
  for (;;) {
    // The keys first: a change at a line start is then seen with that line.
    const int pressed = (REG_KEYINPUT & KEY_A_BIT) == 0;
    const uint32_t line = REG_VCOUNT;
    if (line != lastLine && line == VBLANK_LINE) ++frames;
    lastLine = line;
    if (!waitingForRelease && pressed) {
      RESULT[2] = frames;
      RESULT[3] = line;
      waitingForRelease = 1;
    } else if (waitingForRelease && !pressed && RESULT[6] == 0) {
      RESULT[4] = frames;
      RESULT[5] = line;
      RESULT[6] = 1;
    }
  }
}
