// Bitmap modes 3, 4 and 5: the background 2 line read straight from VRAM,
// without transformation.
#include <algorithm>

#include "runtime/hw/video/display_registers.h"
#include "runtime/hw/video/render_layers.h"

namespace gba::video {
namespace {

constexpr u32 kPageOffset = 0xA000;
constexpr int kMode5Width = 160;
constexpr int kMode5Height = 128;

u32 PageBase(const VideoMemory& mem) { return (mem.Io16(display::kDispCnt) & display::kDispCntPage) ? kPageOffset : 0; }

// `count` direct colours from VRAM (bit 15 ignored, always opaque).
void CopyDirectColours(const VideoMemory& mem, u32 base, int count, u16* out) {
  for (int x = 0; x < count; ++x) out[x] = mem.Vram16(base + 2 * x) & 0x7FFF;
}

}  // namespace

void DrawBitmapMode3(const VideoMemory& mem, int line, BgLine& out) {
  CopyDirectColours(mem, static_cast<u32>(line) * kLineWidth * 2, kLineWidth, out.data());
}

void DrawBitmapMode4(const VideoMemory& mem, const BgPalette& pal, int line, BgLine& out) {
  const u8* row = mem.vram + PageBase(mem) + static_cast<u32>(line) * kLineWidth;
  for (int x = 0; x < kLineWidth; ++x) out[x] = pal.tile8[row[x]];
}

void DrawBitmapMode5(const VideoMemory& mem, int line, BgLine& out) {
  std::fill(out.begin(), out.end(), kTransparent);
  if (line >= kMode5Height) return;
  CopyDirectColours(mem, PageBase(mem) + static_cast<u32>(line) * kMode5Width * 2, kMode5Width, out.data());
}

}  // namespace gba::video
