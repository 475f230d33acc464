// Text (tiled, scrolling) backgrounds: 256 or 512 pixels per side, 4-bit or
// 8-bit tiles, flipped per map entry. Drawn one whole tile row at a time
// from the tile holding the line's first pixel, so each map entry and each
// tile row is read once per line, straight into the line.
#include <emmintrin.h>

#include <array>
#include <cstring>

#include "runtime/hw/video/display_registers.h"
#include "runtime/hw/video/render_layers.h"

namespace gba::video {
namespace {

constexpr u32 kCharBlock = 0x4000;
constexpr u32 kScreenBlock = 0x800;
constexpr u32 kTileBytes4 = 32;
constexpr u32 kTileBytes8 = 64;
constexpr u32 kTileDataLimit = 0x10000;  // text tiles never come from object VRAM
constexpr int kTileSize = 8;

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

// Tile rows are decoded eight pixels at a time in the 16-bit lanes of an
// SSE2 register.
using Pixels8 = __m128i;


// The indices of a 4-bit tile row (pixel 0 in the low nibble).
Pixels8 Indices4(u32 row) {
  const Pixels8 v = _mm_cvtsi32_si128(static_cast<int>(row));
  const Pixels8 nibble = _mm_set1_epi8(0x0F);
  const Pixels8 low = _mm_and_si128(v, nibble);
  const Pixels8 high = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
  return _mm_unpacklo_epi8(_mm_unpacklo_epi8(low, high), _mm_setzero_si128());
}

// The indices of an 8-bit tile row (pixel 0 in the low byte).
Pixels8 Indices8(u64 row) {
  return _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(row)), _mm_setzero_si128());
}

// A tile row (as TileRow reads it) with its pixels in reverse order: the
// bytes of an 8-bit row, the nibbles of a 4-bit one. Mirrored in a general
// register, so that the flip is a conditional move.
template <bool kColour8>
u64 MirrorRow(u64 row) {
  if (kColour8) return __builtin_bswap64(row);
  const u32 bytes = __builtin_bswap32(static_cast<u32>(row));
  return ((bytes & 0x0F0F0F0Fu) << 4) | ((bytes >> 4) & 0x0F0F0F0Fu);
}

// The bytes of the tile row that map entry `entry` shows on the line (4
// bytes for 4-bit tiles, 8 for 8-bit ones); 0, all transparent, for tiles
// past background VRAM.
template <bool kColour8>
[[gnu::always_inline]] inline u64 TileRow(const VideoMemory& mem, const TextLayout& layout, u16 entry) {
  const u32 r = (entry & kEntryVFlip) ? 7 - layout.tileRow : layout.tileRow;
  const u32 rowBytes = kColour8 ? kTileBytes8 / kTileSize : kTileBytes4 / kTileSize;
  const u32 addr = layout.charBase + (entry & kEntryTile) * (kColour8 ? kTileBytes8 : kTileBytes4) + r * rowBytes;
  if (addr >= kTileDataLimit) return 0;
  if (!kColour8) return mem.Vram32(addr);
  u64 row;
  std::memcpy(&row, mem.vram + addr, sizeof row);
  return row;
}

// The pixels of tile row `row` of map entry `entry`: 4-bit tiles through
// the entry's palette bank, index 0 transparent, flipped without a branch.
// Kept inline: a call per tile costs as much as the decoding.
struct TilePixels {
  Pixels8 keys;         // meaningful where not transparent
  Pixels8 transparent;  // all ones in the transparent lanes
};

template <bool kColour8>
[[gnu::always_inline]] inline TilePixels DecodeTileRow(u64 row, u16 entry) {
  const u64 mirrored = MirrorRow<kColour8>(row);
  row = (entry & kEntryHFlip) ? mirrored : row;
  const Pixels8 indices = kColour8 ? Indices8(row) : Indices4(static_cast<u32>(row));
  const u16 base = kColour8 ? kPaletteKey : static_cast<u16>(kPaletteKey | (entry >> kEntryBankShift) * 16);
  return TilePixels{_mm_or_si128(indices, Splat16(base)), _mm_cmpeq_epi16(indices, _mm_setzero_si128())};
}

// The pixels over the eight line pixels at `to`; with kOver only the opaque ones.
template <bool kOver>
[[gnu::always_inline]] inline void StoreTilePixels(const TilePixels& pixels, u16* to) {
  __m128i* at = reinterpret_cast<__m128i*>(to);
  _mm_storeu_si128(at, kOver ? SelectLanes(pixels.transparent, _mm_loadu_si128(at), pixels.keys)
                             : _mm_or_si128(pixels.keys, pixels.transparent));
}

// The map row's entries from the tile holding the screen's pixel 0, one per
// tile of the line. The row is read once and its first block copied after
// it, so that the tiles past its end wrap around without a test.
constexpr int kRowEntries = 32;  // per 256-pixel block
using LineEntries = std::array<u16, 3 * kRowEntries>;  // a wide row, then its first block again

const u16* EntriesOf(const VideoMemory& mem, const TextLayout& layout, u32 scroll, LineEntries& buffer) {
  const u32 blocks = layout.wide ? 2 : 1;
  constexpr u32 kBlockBytes = kRowEntries * sizeof(u16);
  for (u32 b = 0; b < blocks; ++b) {
    const u32 from = layout.mapRow + b * kScreenBlock;
    if (from + kBlockBytes <= kTileDataLimit) {
      std::memcpy(buffer.data() + b * kRowEntries, mem.vram + from, kBlockBytes);
    } else {  // the row wraps around background VRAM: rare
      for (u32 i = 0; i < kRowEntries; ++i) buffer[b * kRowEntries + i] = mem.Vram16((from + 2 * i) & 0xFFFE);
    }
  }
  std::memcpy(buffer.data() + blocks * kRowEntries, buffer.data(), kBlockBytes);
  static_assert(kLineWidth / kTileSize + 1 <= kRowEntries);
  return buffer.data() + ((scroll / kTileSize) & (blocks * kRowEntries - 1));
}

// Whether every entry of the map row (both 256-pixel blocks of a wide map)
// equals the first. Rows of one repeated entry are the usual empty parts of
// sparse layers.
bool IsUniformRow(const LineEntries& row, const TextLayout& layout) {
  const int entries = layout.wide ? 2 * kRowEntries : kRowEntries;
  const __m128i first = _mm_set1_epi16(static_cast<short>(row[0]));
  __m128i same = _mm_cmpeq_epi16(first, first);
  for (int i = 0; i < entries; i += 8) {
    same = _mm_and_si128(same, _mm_cmpeq_epi16(first, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.data() + i))));
  }
  return _mm_movemask_epi8(same) == 0xFFFF;
}

// Whole tiles from the one holding the screen's pixel 0. With a fine
// scroll the partly visible first and last tiles are drawn into a buffer
// that holds the line's eight pixels next to them, so that only their
// visible pixels change when the eight are stored back. A row of one
// repeated empty entry is not decoded at all. False when nothing opaque was
// drawn.
// The memory view and layout are copies: the compiler then knows the
// stores into the line leave them alone and keeps them in registers.
template <bool kColour8, bool kOver>
bool DrawTiles(const VideoMemory mem, const TextLayout layout, u32 scroll, BgLine& out) {
  LineEntries buffer;
  const u16* entries = EntriesOf(mem, layout, scroll, buffer);
  if (IsUniformRow(buffer, layout) && TileRow<kColour8>(mem, layout, buffer[0]) == 0) {
    if (!kOver) FillLine(out, kTransparent);
    return false;
  }
  const int skip = static_cast<int>(scroll % kTileSize);
  u64 rows = 0;  // all the tile rows decoded, or-ed: 0 if nothing opaque was drawn
  // Neighbouring tiles often show the same entry: its pixels are kept.
  u16 decoded = static_cast<u16>(~entries[0]);
  TilePixels pixels{};
  auto draw = [&](u16 entry, u16* to) {
    if (entry != decoded) {
      const u64 row = TileRow<kColour8>(mem, layout, entry);
      rows |= row;
      pixels = DecodeTileRow<kColour8>(row, entry);
      decoded = entry;
    }
    StoreTilePixels<kOver>(pixels, to);
  };
  constexpr int kWholeTiles = kLineWidth / kTileSize;
  if (skip == 0) {
    for (int t = 0; t < kWholeTiles; ++t) draw(entries[t], out.data() + t * kTileSize);
    return rows != 0;
  }
  // The eight line pixels from column `at` staged at `staged` in a buffer,
  // the tile row of `entry` drawn over it at `tile`, the eight stored back.
  auto drawEdge = [&](u16 entry, int at, int staged, int tile) {
    auto eight = [](u16* p) { return reinterpret_cast<__m128i*>(p); };
    std::array<u16, 2 * kTileSize> edge{};
    _mm_storeu_si128(eight(edge.data() + staged), _mm_loadu_si128(eight(out.data() + at)));
    draw(entry, edge.data() + tile);
    _mm_storeu_si128(eight(out.data() + at), _mm_loadu_si128(eight(edge.data() + staged)));
  };
  drawEdge(entries[0], 0, skip, 0);  // pixels [skip, 8) into columns [0, 8 - skip)
  for (int t = 1; t < kWholeTiles; ++t) draw(entries[t], out.data() + t * kTileSize - skip);
  // pixels [0, skip) into the last skip columns
  drawEdge(entries[kWholeTiles], kLineWidth - kTileSize, 0, kTileSize - skip);
  return rows != 0;
}

}  // namespace

bool DrawTextBackground(const VideoMemory& mem, int bg, int line, DrawMode how, BgLine& out) {
  const TextLayout layout = DecodeLayout(mem, bg, line);
  const u32 scroll = mem.Io16(display::kBg0HOfs + 4 * bg);
  const bool over = how == DrawMode::kOver;
  if (layout.colour8) {
    return over ? DrawTiles<true, true>(mem, layout, scroll, out) : DrawTiles<true, false>(mem, layout, scroll, out);
  }
  return over ? DrawTiles<false, true>(mem, layout, scroll, out) : DrawTiles<false, false>(mem, layout, scroll, out);
}

}  // namespace gba::video
