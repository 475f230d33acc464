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

}  // namespace

void DrawBitmapMode3(const VideoMemory& mem, int line, BgLine& out) {
  const u32 base = static_cast<u32>(line) * kLineWidth * 2;
  for (int x = 0; x < kLineWidth; ++x) out[x] = mem.Vram16(base + 2 * x) & 0x7FFF;
}

void DrawBitmapMode4(const VideoMemory& mem, int line, BgLine& out) {
  const u8* row = mem.vram + PageBase(mem) + static_cast<u32>(line) * kLineWidth;
  for (int x = 0; x < kLineWidth; ++x) out[x] = row[x] ? mem.BgColour(row[x]) : kTransparent;
}

void DrawBitmapMode5(const VideoMemory& mem, int line, BgLine& out) {
  std::fill(out.begin(), out.end(), kTransparent);
  if (line >= kMode5Height) return;
  const u32 base = PageBase(mem) + static_cast<u32>(line) * kMode5Width * 2;
  for (int x = 0; x < kMode5Width; ++x) out[x] = mem.Vram16(base + 2 * x) & 0x7FFF;
}

}  // namespace gba::video
