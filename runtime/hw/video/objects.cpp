// Objects (sprites): the 128 OAM entries drawn into the object line in OAM
// order, so that on equal priority the lower entry stays visible. Affine
// entries sample their texels through their matrix; mode 2 entries only
// mark the object window.
#include "runtime/hw/video/display_registers.h"
#include "runtime/hw/video/render_layers.h"

namespace gba::video {
namespace {

constexpr int kObjCount = 128;
constexpr u32 kObjEntryBytes = 8;
constexpr u32 kObjVramLimit = 0x17FFF;
constexpr u32 kBitmapModeFirstTile = 512;

// Width and height in pixels by shape (rows) and size (columns).
struct ObjSize {
  u8 width;
  u8 height;
};
constexpr ObjSize kObjSizes[3][4] = {
    {{8, 8}, {16, 16}, {32, 32}, {64, 64}},  // square
    {{16, 8}, {32, 8}, {32, 16}, {64, 32}},  // horizontal
    {{8, 16}, {8, 32}, {16, 32}, {32, 64}},  // vertical
};

enum ObjMode : u32 { kObjNormal = 0, kObjSemi = 1, kObjWindowMode = 2 };

// One OAM entry, decoded.
struct ObjEntry {
  int x, y;
  int width, height;
  int boxW, boxH;
  bool affine;
  bool hflip, vflip;
  bool colour8;
  u32 tile;
  u32 bank;
  u8 priority;
  u32 mode;
  s32 pa, pb, pc, pd;
};

// Reads the entry; false when it is disabled, has the unused shape or is
// not on this line.
bool DecodeEntry(const VideoMemory& mem, int index, int line, ObjEntry& e) {
  const u8* p = mem.oam + index * kObjEntryBytes;
  const u16 attr0 = VideoMemory::Load16(p);
  const u16 attr1 = VideoMemory::Load16(p + 2);
  const u16 attr2 = VideoMemory::Load16(p + 4);
  const u32 affineBits = (attr0 >> 8) & 3;
  const u32 shape = attr0 >> 14;
  if (affineBits == 2 || shape == 3) return false;
  const ObjSize size = kObjSizes[shape][attr1 >> 14];
  e.width = size.width;
  e.height = size.height;
  const bool doubleSize = affineBits == 3;
  e.boxW = doubleSize ? 2 * e.width : e.width;
  e.boxH = doubleSize ? 2 * e.height : e.height;
  e.y = attr0 & 0xFF;
  if (e.y >= 160) e.y -= 256;
  e.x = attr1 & 0x1FF;
  if (e.x >= 240) e.x -= 512;
  if (line < e.y || line >= e.y + e.boxH || e.x + e.boxW <= 0) return false;

  e.affine = (affineBits & 1) != 0;
  e.hflip = (attr1 & (1u << 12)) != 0;
  e.vflip = (attr1 & (1u << 13)) != 0;
  e.colour8 = (attr0 & (1u << 13)) != 0;
  e.tile = attr2 & 0x3FF;
  e.bank = (attr2 >> 12) * 16;
  e.priority = static_cast<u8>((attr2 >> 10) & 3);
  e.mode = (attr0 >> 10) & 3;
  e.pa = e.pd = 256;
  e.pb = e.pc = 0;
  if (e.affine) {
    const u8* m = mem.oam + ((attr1 >> 9) & 0x1F) * 32;
    e.pa = static_cast<s16>(VideoMemory::Load16(m + 6));
    e.pb = static_cast<s16>(VideoMemory::Load16(m + 14));
    e.pc = static_cast<s16>(VideoMemory::Load16(m + 22));
    e.pd = static_cast<s16>(VideoMemory::Load16(m + 30));
  }
  return true;
}

// The palette index of texel (tx, ty), 0 for transparent or out of range.
u32 TexelIndex(const VideoMemory& mem, const ObjEntry& e, bool oneD, int tx, int ty) {
  const u32 tileCol = static_cast<u32>(tx) >> 3;
  const u32 tileRow = static_cast<u32>(ty) >> 3;
  const u32 tilesWide = static_cast<u32>(e.width) >> 3;
  if (!e.colour8) {
    const u32 tile = (e.tile + tileRow * (oneD ? tilesWide : 32) + tileCol) & 0x3FF;
    const u8 byte = mem.vram[kObjVramBase + tile * 32 + (ty & 7) * 4 + (tx & 7) / 2];
    const u32 nibble = (byte >> ((tx & 1) * 4)) & 0xF;
    return nibble ? e.bank + nibble : 0;
  }
  const u32 base = e.tile & 0x3FE;
  const u32 tile = (oneD ? base + (tileRow * tilesWide + tileCol) * 2 : base + tileRow * 32 + tileCol * 2) & 0x3FF;
  const u32 addr = kObjVramBase + tile * 32 + (ty & 7) * 8;
  if (addr > kObjVramLimit) return 0;
  return mem.vram[addr + (tx & 7)];
}

void PlotTexel(const VideoMemory& mem, const ObjEntry& e, u32 index, int sx, ObjLine& out) {
  if (e.mode == kObjWindowMode) {
    out.flags[sx] |= kObjWindow;
    return;
  }
  if (out.priority[sx] <= e.priority) return;
  out.colour[sx] = mem.ObjColour(index);
  out.priority[sx] = e.priority;
  out.flags[sx] = static_cast<u8>((out.flags[sx] & kObjWindow) | (e.mode == kObjSemi ? kObjSemiTransparent : 0));
}

void DrawEntry(const VideoMemory& mem, const ObjEntry& e, int line, bool oneD, ObjLine& out) {
  const int first = e.x < 0 ? -e.x : 0;
  const int last = e.x + e.boxW > kLineWidth ? kLineWidth - e.x : e.boxW;
  const int row = line - e.y;
  if (e.affine) {
    const s32 cy = row - e.boxH / 2;
    for (int k = first; k < last; ++k) {
      const s32 cx = k - e.boxW / 2;
      const s32 tx = ((e.pa * cx + e.pb * cy) >> 8) + e.width / 2;
      const s32 ty = ((e.pc * cx + e.pd * cy) >> 8) + e.height / 2;
      if (tx < 0 || ty < 0 || tx >= e.width || ty >= e.height) continue;
      const u32 index = TexelIndex(mem, e, oneD, tx, ty);
      if (index) PlotTexel(mem, e, index, e.x + k, out);
    }
    return;
  }
  const int ty = e.vflip ? e.height - 1 - row : row;
  for (int k = first; k < last; ++k) {
    const int tx = e.hflip ? e.width - 1 - k : k;
    const u32 index = TexelIndex(mem, e, oneD, tx, ty);
    if (index) PlotTexel(mem, e, index, e.x + k, out);
  }
}

}  // namespace

void DrawObjects(const VideoMemory& mem, int line, ObjLine& out) {
  const u16 dispcnt = mem.Io16(display::kDispCnt);
  const bool oneD = (dispcnt & display::kDispCntObj1D) != 0;
  const bool bitmapMode = (dispcnt & display::kDispCntModeMask) >= 3;
  for (int i = 0; i < kObjCount; ++i) {
    ObjEntry e;
    if (!DecodeEntry(mem, i, line, e)) continue;
    if (bitmapMode && e.tile < kBitmapModeFirstTile) continue;
    DrawEntry(mem, e, line, oneD, out);
  }
}

}  // namespace gba::video
