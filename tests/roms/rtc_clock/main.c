// Reads and sets the cartridge's real-time clock through the port at
// 0x080000C4 the way the clock library does it (the library's ID string is
// in the ROM, so the converter finds the clock). Every frame it reads the
// date and time and shows them, with the control byte, as the first pixels
// of line 0 (one byte per pixel: red the low five bits, green the high
// three) and keeps them at the start of EWRAM. On a cartridge whose battery
// RAM has no mark yet it first sets the clock to 2001-02-03 04:05:06 and
// marks the RAM, so a later start shows the set clock running on.
#include "gba_io.h"

static const char kClockLibraryId[] __attribute__((used)) = "SIIRTC_V001";

#define PORT_DATA REG16(0x080000C4)
#define PORT_DIRECTION REG16(0x080000C6)
#define PORT_CONTROL REG16(0x080000C8)
#define PIN_SCK 1u
#define PIN_SIO 2u
#define PIN_CS 4u

#define SRAM ((volatile uint8_t *)0x0E000000)
#define SET_MARK 0x5A

#define RESULTS ((volatile uint8_t *)0x02000000)

static void SendByte(uint8_t byte, int highBitFirst) {
  for (int i = 0; i < 8; ++i) {
    const uint16_t bit = ((byte >> (highBitFirst ? 7 - i : i)) & 1u) << 1;
    PORT_DATA = PIN_CS | bit;
    PORT_DATA = PIN_CS | bit | PIN_SCK;
  }
}

static uint8_t ReceiveByte(void) {
  uint8_t byte = 0;
  for (int i = 0; i < 8; ++i) {
    PORT_DATA = PIN_CS;
    PORT_DATA = PIN_CS | PIN_SCK;
    byte |= ((PORT_DATA >> 1) & 1u) << i;
  }
  return byte;
}

static void Begin(uint8_t command) {
  PORT_DIRECTION = PIN_SCK | PIN_SIO | PIN_CS;
  PORT_DATA = PIN_SCK;
  PORT_DATA = PIN_SCK | PIN_CS;
  SendByte(command, 1);
}

static void End(void) { PORT_DATA = PIN_SCK; }

static void Read(uint8_t command, volatile uint8_t *out, int count) {
  Begin(command);
  PORT_DIRECTION = PIN_SCK | PIN_CS;
  for (int i = 0; i < count; ++i) out[i] = ReceiveByte();
  End();
}

static void Write(uint8_t command, const uint8_t *bytes, int count) {
  Begin(command);
  for (int i = 0; i < count; ++i) SendByte(bytes[i], 0);
  End();
}

static void WaitForVBlank(void) {
  while (REG_VCOUNT >= VBLANK_FIRST_LINE) {}
  while (REG_VCOUNT < VBLANK_FIRST_LINE) {}
}

int main(void) {
  REG_DISPCNT = DISPCNT_MODE3 | DISPCNT_BG2;
  PORT_CONTROL = 1;
  if (SRAM[0] != SET_MARK) {
    const uint8_t control = 0x40;  // 24-hour mode
    const uint8_t setTime[7] = {0x01, 0x02, 0x03, 0x06, 0x04, 0x05, 0x06};
    Write(0x62, &control, 1);
    Write(0x64, setTime, 7);
    SRAM[0] = SET_MARK;
  }
  for (;;) {
    Read(0x65, RESULTS, 7);
    Read(0x63, RESULTS + 7, 1);
    for (int i = 0; i < 8; ++i) VRAM[i] = RESULTS[i];
    WaitForVBlank();
  }
}
