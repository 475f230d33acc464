// Objects (sprites): the OAM entries of a line drawn into the object line in
// OAM order, so that on equal priority the lower entry stays visible. Which
// entries cross each line is kept in tables rebuilt when OAM changes. Affine
// entries sample their texels through their matrix; mode 2 entries only
// mark the object window.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "runtime/hw/video/display_registers.h"
#include "runtime/hw/video/render_layers.h"

namespace gba::video {
namespace {

constexpr u32 kObjVramLimit = 0x17FFF;
constexpr u32 kBitmapModeFirstTile = 512;
constexpr int kTileSize = 8;
constexpr int kMaxObjWidth = 64;
constexpr int kMaxBoxWidth = 2 * kMaxObjWidth;  // double-size affine entries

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

// Where an entry lies: its box on the screen (double the size for
// double-size affine entries). `shown` is false for disabled entries and
// the unused shape.
struct Placement {
  bool shown = false;
  int x = 0, y = 0;
  int width = 0, height = 0;
  int boxW = 0, boxH = 0;
};

Placement PlacementOf(u16 attr0, u16 attr1) {
  const u32 affineBits = (attr0 >> 8) & 3;
  const u32 shape = attr0 >> 14;
  if (affineBits == 2 || shape == 3) return Placement{};
  const ObjSize size = kObjSizes[shape][attr1 >> 14];
  const int scale = affineBits == 3 ? 2 : 1;  // double size
  Placement p{.shown = true,
              .x = attr1 & 0x1FF,
              .y = attr0 & 0xFF,
              .width = size.width,
              .height = size.height,
              .boxW = scale * size.width,
              .boxH = scale * size.height};
  if (p.y >= 160) p.y -= 256;
  if (p.x >= 240) p.x -= 512;
  return p;
}

// One OAM entry, decoded.
struct ObjEntry : Placement {
  bool affine;
  bool hflip, vflip;
  bool colour8;
  u32 tile;
  u32 bank;
  u8 priority;
  u32 mode;
  bool mosaic;
  s32 pa, pb, pc, pd;
};

// Reads entry `index`, which the tables list for the line.
ObjEntry DecodeEntry(const VideoMemory& mem, int index) {
  const u8* p = mem.oam + index * kObjEntryBytes;
  const u16 attr0 = VideoMemory::Load16(p);
  const u16 attr1 = VideoMemory::Load16(p + 2);
  const u16 attr2 = VideoMemory::Load16(p + 4);
  ObjEntry e;
  static_cast<Placement&>(e) = PlacementOf(attr0, attr1);
  e.affine = (attr0 & (1u << 8)) != 0;
  e.hflip = (attr1 & (1u << 12)) != 0;
  e.vflip = (attr1 & (1u << 13)) != 0;
  e.colour8 = (attr0 & (1u << 13)) != 0;
  e.tile = attr2 & 0x3FF;
  e.bank = (attr2 >> 12) * 16;
  e.priority = static_cast<u8>((attr2 >> 10) & 3);
  e.mode = (attr0 >> 10) & 3;
  e.mosaic = (attr0 & display::kObjAttr0Mosaic) != 0;
  e.pa = e.pd = 256;
  e.pb = e.pc = 0;
  if (e.affine) {
    const u8* m = mem.oam + ((attr1 >> 9) & 0x1F) * 32;
    e.pa = static_cast<s16>(VideoMemory::Load16(m + 6));
    e.pb = static_cast<s16>(VideoMemory::Load16(m + 14));
    e.pc = static_cast<s16>(VideoMemory::Load16(m + 22));
    e.pd = static_cast<s16>(VideoMemory::Load16(m + 30));
  }
  return e;
}

// VRAM address of the tile row holding texel (tx, ty); 0 for an 8-bit tile
// row beyond object VRAM (transparent).
u32 TexelRowAddress(const ObjEntry& e, bool oneD, int tx, int ty) {
  const u32 tileCol = static_cast<u32>(tx) >> 3;
  const u32 tileRow = static_cast<u32>(ty) >> 3;
  const u32 tilesWide = static_cast<u32>(e.width) >> 3;
  if (!e.colour8) {
    const u32 tile = (e.tile + tileRow * (oneD ? tilesWide : 32) + tileCol) & 0x3FF;
    return kObjVramBase + tile * 32 + (ty & 7) * 4;
  }
  // A 256-colour entry's tile number counts 32-byte units: in 1D mapping all
  // of it, in 2D mapping without bit 0.
  const u32 base = oneD ? e.tile : e.tile & 0x3FE;
  const u32 tile = (oneD ? base + (tileRow * tilesWide + tileCol) * 2 : base + tileRow * 32 + tileCol * 2) & 0x3FF;
  const u32 addr = kObjVramBase + tile * 32 + (ty & 7) * 8;
  return addr > kObjVramLimit ? 0 : addr;
}

// The palette index of a 4-bit texel, 0 for transparent.
u32 Index4(const ObjEntry& e, u32 nibble) { return nibble ? e.bank + nibble : 0; }

// The palette index of texel (tx, ty), 0 for transparent or out of range.
u32 TexelIndex(const VideoMemory& mem, const ObjEntry& e, bool oneD, int tx, int ty) {
  const u32 addr = TexelRowAddress(e, oneD, tx, ty);
  if (!e.colour8) return Index4(e, (mem.vram[addr + (tx & 7) / 2] >> ((tx & 1) * 4)) & 0xF);
  return addr ? mem.vram[addr + (tx & 7)] : 0;
}

// The palette indices of the 8 texels from (tx, ty), tx a multiple of 8:
// one tile row read as a whole.
void TexelRow(const VideoMemory& mem, const ObjEntry& e, bool oneD, int tx, int ty, u8* out) {
  const u32 addr = TexelRowAddress(e, oneD, tx, ty);
  if (!e.colour8) {
    const u32 row = mem.Vram32(addr);
    for (int i = 0; i < kTileSize; ++i) out[i] = static_cast<u8>(Index4(e, (row >> (4 * i)) & 0xF));
  } else if (addr) {
    std::memcpy(out, mem.vram + addr, kTileSize);
  } else {
    std::memset(out, 0, kTileSize);
  }
}

// The line's summary after an entry plotted screen columns plottedFirst to
// plottedLast (none when plottedLast < 0).
void NotePlotted(const ObjEntry& e, int plottedFirst, int plottedLast, ObjLine& out) {
  if (plottedLast < 0) return;
  out.priorities |= static_cast<u8>(1u << e.priority);
  out.anySemi |= e.mode == kObjSemi;
  out.left = std::min(out.left, plottedFirst);
  out.right = std::max(out.right, plottedLast + 1);
}

// The entry's pixels at box columns [first, last), palette index
// indices[column(k)] each (0 transparent): mode 2 entries mark the object
// window; the others are drawn where no entry of a lower or equal priority
// number already is. The line's summary is updated once per entry.
template <typename Column>
void PlotIndices(const ObjEntry& e, const u8* indices, int first, int last, Column column, ObjLine& out) {
  if (e.mode == kObjWindowMode) {
    for (int k = first; k < last; ++k) {
      if (indices[column(k)]) {
        out.flags[e.x + k] |= kObjWindow;
        out.anyWindow = true;
      }
    }
    return;
  }
  const bool semi = e.mode == kObjSemi;
  const u8 semiFlag = semi ? kObjSemiTransparent : 0;
  int plottedFirst = -1;
  int plottedLast = -1;
  for (int k = first; k < last; ++k) {
    const int sx = e.x + k;
    const u32 index = indices[column(k)];
    if (index == 0 || out.priority[sx] <= e.priority) continue;
    out.key[sx] = static_cast<u16>(kObjPaletteKey | index);
    out.priority[sx] = e.priority;
    out.flags[sx] = static_cast<u8>((out.flags[sx] & kObjWindow) | semiFlag);
    if (plottedFirst < 0) plottedFirst = sx;
    plottedLast = sx;
  }
  NotePlotted(e, plottedFirst, plottedLast, out);
}

// PlotIndices of an entry that is neither mosaic nor a window mask, eight
// columns per step. When the span is not a multiple of eight the last step
// goes back to end at `last`: columns plotted twice are left alone the
// second time, as they then hold the entry's own priority.
void PlotIndicesEight(const ObjEntry& e, const u8* indices, int first, int last, ObjLine& out) {
  constexpr int kPerVector = 8;
  auto eight = [](const u8* p) { return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128()); };
  const __m128i priority = _mm_set1_epi16(e.priority);
  const __m128i flag = _mm_set1_epi16(e.mode == kObjSemi ? kObjSemiTransparent : 0);
  const __m128i windowFlag = _mm_set1_epi16(kObjWindow);
  const __m128i paletteKey = _mm_set1_epi16(static_cast<short>(kObjPaletteKey));
  int plottedFirst = -1;
  int plottedLast = -1;
  for (int k = first;; k += kPerVector) {
    k = std::min(k, last - kPerVector);
    const int sx = e.x + k;
    const __m128i index = eight(indices + k);
    const __m128i oldPriority = eight(out.priority.data() + sx);
    const __m128i draw = _mm_andnot_si128(_mm_cmpeq_epi16(index, _mm_setzero_si128()), _mm_cmpgt_epi16(oldPriority, priority));
    __m128i* key = reinterpret_cast<__m128i*>(out.key.data() + sx);
    _mm_storeu_si128(key, SelectLanes(draw, _mm_or_si128(index, paletteKey), _mm_loadu_si128(key)));
    const __m128i oldFlags = eight(out.flags.data() + sx);
    const __m128i flags = SelectLanes(draw, _mm_or_si128(_mm_and_si128(oldFlags, windowFlag), flag), oldFlags);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.priority.data() + sx),
                     _mm_packus_epi16(SelectLanes(draw, priority, oldPriority), _mm_setzero_si128()));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.flags.data() + sx), _mm_packus_epi16(flags, _mm_setzero_si128()));
    const u32 bits = static_cast<u32>(_mm_movemask_epi8(_mm_packs_epi16(draw, _mm_setzero_si128())));
    if (bits) {
      if (plottedFirst < 0) plottedFirst = sx + std::countr_zero(bits);
      plottedLast = std::max(plottedLast, sx + 31 - std::countl_zero(bits));
    }
    if (k + kPerVector >= last) break;
  }
  NotePlotted(e, plottedFirst, plottedLast, out);
}

// The palette indices of box columns [first, last) of an affine entry at
// box row `row`.
void AffineIndices(const VideoMemory& mem, const ObjEntry& e, int row, bool oneD, int first, int last, u8* out) {
  const s32 cy = row - e.boxH / 2;
  for (int k = first; k < last; ++k) {
    const s32 cx = k - e.boxW / 2;
    const s32 tx = ((e.pa * cx + e.pb * cy) >> 8) + e.width / 2;
    const s32 ty = ((e.pc * cx + e.pd * cy) >> 8) + e.height / 2;
    const bool inside = tx >= 0 && ty >= 0 && tx < e.width && ty < e.height;
    out[k] = inside ? static_cast<u8>(TexelIndex(mem, e, oneD, tx, ty)) : 0;
  }
}

// The palette indices of a regular entry's row, fetched one tile row at a
// time (straight into `out` unless mirrored with the horizontal flip).
void RegularIndices(const VideoMemory& mem, const ObjEntry& e, int row, bool oneD, u8* out) {
  const int ty = e.vflip ? e.height - 1 - row : row;
  if (!e.hflip) {
    for (int tx = 0; tx < e.width; tx += kTileSize) TexelRow(mem, e, oneD, tx, ty, out + tx);
    return;
  }
  std::array<u8, kMaxObjWidth> texels;
  for (int tx = 0; tx < e.width; tx += kTileSize) TexelRow(mem, e, oneD, tx, ty, texels.data() + tx);
  for (int k = 0; k < e.width; ++k) out[k] = texels[e.width - 1 - k];
}

// With mosaic the entry's row is that of the first line of the vertical
// block, and each column shows the first column of its horizontal block
// (blocks on the screen grid, cut at the entry's edges).
void DrawEntry(const VideoMemory& mem, const ObjEntry& e, int line, bool oneD, const MosaicSizes& mosaic,
               ObjLine& out) {
  const int first = e.x < 0 ? -e.x : 0;
  const int last = e.x + e.boxW > kLineWidth ? kLineWidth - e.x : e.boxW;
  const int row = e.mosaic ? std::max(0, line - line % mosaic.objV - e.y) : line - e.y;
  std::array<u8, kMaxBoxWidth> indices;
  if (e.affine) {
    AffineIndices(mem, e, row, oneD, first, last, indices.data());
  } else {
    RegularIndices(mem, e, row, oneD, indices.data());
  }
  if (e.mosaic) {
    const int blockWidth = mosaic.objH;
    PlotIndices(e, indices.data(), first, last, [&](int k) { return std::max(first, k - (e.x + k) % blockWidth); }, out);
  } else if (e.mode != kObjWindowMode && last - first >= 8) {
    PlotIndicesEight(e, indices.data(), first, last, out);
  } else {
    PlotIndices(e, indices.data(), first, last, [](int k) { return k; }, out);
  }
}

}  // namespace

void RefreshObjectTables(const VideoMemory& mem, ObjectTables& tables) {
  tables.valid = true;
  for (auto& line : tables.onLine) line.fill(0);
  for (int i = 0; i < kObjCount; ++i) {
    const u8* p = mem.oam + i * kObjEntryBytes;
    const Placement at = PlacementOf(VideoMemory::Load16(p), VideoMemory::Load16(p + 2));
    if (!at.shown || at.x + at.boxW <= 0) continue;
    const int last = std::min(at.y + at.boxH, kScreenLines);
    for (int line = std::max(at.y, 0); line < last; ++line) tables.onLine[line][i / 64] |= u64{1} << (i % 64);
  }
}

void DrawObjects(const VideoMemory& mem, const ObjectTables& tables, int line, ObjLine& out) {
  const u16 dispcnt = mem.Io16(display::kDispCnt);
  const bool oneD = (dispcnt & display::kDispCntObj1D) != 0;
  const bool bitmapMode = (dispcnt & display::kDispCntModeMask) >= 3;
  const MosaicSizes mosaic = MosaicOf(mem);
  for (int word = 0; word < kObjCount / 64; ++word) {
    for (u64 bits = tables.onLine[line][word]; bits != 0; bits &= bits - 1) {
      const ObjEntry e = DecodeEntry(mem, word * 64 + std::countr_zero(bits));
      if (bitmapMode && e.tile < kBitmapModeFirstTile) continue;
      DrawEntry(mem, e, line, oneD, mosaic, out);
    }
  }
}

}  // namespace gba::video
