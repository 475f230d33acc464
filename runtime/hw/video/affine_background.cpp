// Affine (rotated and scaled) backgrounds: square maps of one-byte entries
// and 8-bit tiles, sampled along the line from the internal reference point.
// The columns whose texel lies outside a map that does not wrap are found
// first, so the sampling loop has no bounds test.
#include <algorithm>
#include <array>
#include <bit>

#include "runtime/hw/video/display_registers.h"
#include "runtime/hw/video/render_layers.h"

namespace gba::video {

AffineLine AffineLineOf(const VideoMemory& mem, int bg, s32 refX, s32 refY, int linesBack) {
  const u32 paramBase = display::kBg2Pa + (bg == 3 ? display::kBg3Offset : 0);
  auto param = [&](u32 offset) { return static_cast<s32>(static_cast<s16>(mem.Io16(paramBase + offset - display::kBg2Pa))); };
  return AffineLine{
      .x = refX - param(display::kBg2Pb) * linesBack,
      .y = refY - param(display::kBg2Pd) * linesBack,
      .dx = param(display::kBg2Pa),
      .dy = param(display::kBg2Pc),
  };
}

Span InsideSpan(const AffineLine& start, s32 width, s32 height) {
  // The texel moves along a straight line, so the inside columns are one
  // run: found from both ends.
  auto inside = [&](int px) {
    const s32 tx = (start.x + start.dx * px) >> 8;
    const s32 ty = (start.y + start.dy * px) >> 8;
    return tx >= 0 && ty >= 0 && tx < width && ty < height;
  };
  int first = 0;
  while (first < kLineWidth && !inside(first)) ++first;
  int last = kLineWidth;
  while (last > first && !inside(last - 1)) --last;
  return Span{first, last};
}

void DrawAffineBackground(const VideoMemory& mem, int bg, const AffineLine& start, DrawMode how, BgLine& out) {
  const u16 cnt = mem.Io16(display::kBg0Cnt + 2 * bg);
  const s32 size = 128 << (cnt >> 14);
  const u32 wrapMask = static_cast<u32>(size - 1);
  const u32 tilesPerRow = static_cast<u32>(size) / 8;
  const bool wrap = (cnt & (1u << 13)) != 0;
  const u32 charBase = ((cnt >> 2) & 3) * 0x4000;
  const u32 screenBase = ((cnt >> 8) & 0x1F) * 0x800;

  const Span span = wrap ? Span{0, kLineWidth} : InsideSpan(start, size, size);
  const bool over = how == DrawMode::kOver;
  if (!over) {
    std::fill(out.begin(), out.begin() + span.first, kTransparent);
    std::fill(out.begin() + span.last, out.end(), kTransparent);
  }
  // First the VRAM offsets of every column's map entry and texel within
  // its tile (arithmetic only, so the loop runs on vectors), then the reads.
  std::array<u32, kLineWidth> entryAt;
  std::array<u32, kLineWidth> texelAt;
  const u32 rowShift = static_cast<u32>(std::countr_zero(tilesPerRow));
  s32 x = start.x + start.dx * span.first;
  s32 y = start.y + start.dy * span.first;
  for (int px = span.first; px < span.last; ++px, x += start.dx, y += start.dy) {
    // Inside the span the mask only matters for a wrapping map.
    const u32 tx = static_cast<u32>(x >> 8) & wrapMask;
    const u32 ty = static_cast<u32>(y >> 8) & wrapMask;
    entryAt[px] = (screenBase + ((ty >> 3) << rowShift) + (tx >> 3)) & 0xFFFF;
    texelAt[px] = charBase + (ty & 7) * 8 + (tx & 7);
  }
  const u8* vram = mem.vram;
  std::array<u8, kLineWidth> indexAt;
  for (int px = span.first; px < span.last; ++px) indexAt[px] = vram[texelAt[px] + vram[entryAt[px]] * 64u];
  // A select rather than a branch, in a loop of its own so that it runs on
  // vectors: whether a texel is transparent follows the picture, not a
  // pattern the branch predictor can learn.
  for (int px = span.first; px < span.last; ++px) {
    const u16 index = indexAt[px];
    const u16 opaque = static_cast<u16>(0 - static_cast<u16>(index != 0));
    const u16 behind = over ? out[px] : kTransparent;
    out[px] = static_cast<u16>(((kPaletteKey | index) & opaque) | (behind & ~opaque));
  }
}

}  // namespace gba::video
