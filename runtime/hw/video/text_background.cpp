// Text (tiled, scrolling) backgrounds: 256 or 512 pixels per side, 4-bit or
// 8-bit tiles, flipped per map entry. Drawn one tile run at a time, so each
// map entry is read once per line.
#include <algorithm>

#include "runtime/hw/video/display_registers.h"
#include "runtime/hw/video/render_layers.h"

namespace gba::video {
namespace {

constexpr u32 kCharBlock = 0x4000;
constexpr u32 kScreenBlock = 0x800;
constexpr u32 kTileBytes4 = 32;
constexpr u32 kTileBytes8 = 64;
constexpr u32 kTileDataLimit = 0x10000;  // text tiles never come from object VRAM

// Map entry fields.
constexpr u16 kEntryTile = 0x03FF;
constexpr u16 kEntryHFlip = 1u << 10;
constexpr u16 kEntryVFlip = 1u << 11;
constexpr int kEntryBankShift = 12;

struct TextLayout {
  u32 charBase;
  u32 mapRow;  // map address of the line's row, first 256-pixel block
  bool wide;
  bool colour8;
  u32 tileRow;  // y mod 8
};

TextLayout DecodeLayout(const VideoMemory& mem, int bg, int line) {
  const u16 cnt = mem.Io16(display::kBg0Cnt + 2 * bg);
  const bool wide = (cnt & (1u << 14)) != 0;
  const bool tall = (cnt & (1u << 15)) != 0;
  const u32 y = mem.Io16(display::kBg0HOfs + 4 * bg + 2) + static_cast<u32>(line);
  u32 block = 0;
  if (tall && (y & 0x100)) block = wide ? 2 * kScreenBlock : kScreenBlock;
  return TextLayout{
      .charBase = ((cnt >> 2) & 3) * kCharBlock,
      .mapRow = ((cnt >> 8) & 0x1F) * kScreenBlock + block + ((y >> 3) & 31) * 64,
      .wide = wide,
      .colour8 = (cnt & (1u << 7)) != 0,
      .tileRow = y & 7,
  };
}

// Columns c .. c + run - 1 of one tile row into out.
void DrawTileRun4(const VideoMemory& mem, const u8* row, u32 bank, bool hflip, u32 c, int run, u16* out) {
  for (int i = 0; i < run; ++i, ++c) {
    const u32 col = hflip ? 7 - c : c;
    const u32 nibble = (row[col >> 1] >> ((col & 1) * 4)) & 0xF;
    out[i] = nibble ? mem.BgColour(bank + nibble) : kTransparent;
  }
}

void DrawTileRun8(const VideoMemory& mem, const u8* row, bool hflip, u32 c, int run, u16* out) {
  for (int i = 0; i < run; ++i, ++c) {
    const u32 index = row[hflip ? 7 - c : c];
    out[i] = index ? mem.BgColour(index) : kTransparent;
  }
}

}  // namespace

void DrawTextBackground(const VideoMemory& mem, int bg, int line, BgLine& out) {
  const TextLayout layout = DecodeLayout(mem, bg, line);
  u32 x = mem.Io16(display::kBg0HOfs + 4 * bg);
  int px = 0;
  while (px < kLineWidth) {
    const u32 c = x & 7;
    const int run = std::min(static_cast<int>(8 - c), kLineWidth - px);
    const u32 block = (layout.wide && (x & 0x100)) ? kScreenBlock : 0;
    const u16 entry = mem.Vram16((layout.mapRow + block + ((x >> 3) & 31) * 2) & 0xFFFE);
    const u32 r = (entry & kEntryVFlip) ? 7 - layout.tileRow : layout.tileRow;
    const bool hflip = (entry & kEntryHFlip) != 0;
    const u32 tileBytes = layout.colour8 ? kTileBytes8 : kTileBytes4;
    const u32 tileAddr = layout.charBase + (entry & kEntryTile) * tileBytes;
    u16* dst = out.data() + px;
    if (tileAddr >= kTileDataLimit) {
      std::fill_n(dst, run, kTransparent);
    } else if (layout.colour8) {
      DrawTileRun8(mem, mem.vram + tileAddr + r * 8, hflip, c, run, dst);
    } else {
      const u32 bank = static_cast<u32>(entry >> kEntryBankShift) * 16;
      DrawTileRun4(mem, mem.vram + tileAddr + r * 4, bank, hflip, c, run, dst);
    }
    px += run;
    x += static_cast<u32>(run);
  }
}

}  // namespace gba::video
