// Composition of one line: per pixel the two front-most enabled layers by
// priority (painted back to front), the colour effect between them (alpha
// blend, brighten, darken) and the expansion of the 15-bit result to the
// frame buffer's bytes. Layers hold palette keys, looked up only for the
// pixels that show, in tables rebuilt when palette RAM changes. Every
// per-pixel loop but the lookups is written without branches so that it
// runs on whole vectors of pixels.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "runtime/hw/video/display_registers.h"
#include "runtime/hw/video/render_layers.h"

namespace gba::video {
namespace {

constexpr u32 kMaxCoefficient = 16;

enum Effect : u32 { kEffectNone = 0, kEffectAlpha = 1, kEffectBrighten = 2, kEffectDarken = 3 };

// BLDCNT, BLDALPHA and BLDY, decoded.
struct Effects {
  u8 firstTargets;   // bit per layer number
  u8 secondTargets;
  u32 effect;
  u16 eva, evb, evy;
};

Effects DecodeEffects(const VideoMemory& mem) {
  const u16 bldcnt = mem.Io16(display::kBldCnt);
  const u16 alpha = mem.Io16(display::kBldAlpha);
  const u16 bldy = mem.Io16(display::kBldY);
  return Effects{
      .firstTargets = static_cast<u8>(bldcnt & kAllLayers),
      .secondTargets = static_cast<u8>((bldcnt >> 8) & kAllLayers),
      .effect = static_cast<u32>((bldcnt >> 6) & 3),
      .eva = static_cast<u16>(std::min<u32>(alpha & 0x1F, kMaxCoefficient)),
      .evb = static_cast<u16>(std::min<u32>((alpha >> 8) & 0x1F, kMaxCoefficient)),
      .evy = static_cast<u16>(std::min<u32>(bldy & 0x1F, kMaxCoefficient)),
  };
}

// Channel arithmetic stays in 16 bits (at most 31 × 16 × 2 per channel),
// so the line loops work on eight pixels per vector.
constexpr u16 Red(u16 c) { return c & 0x1F; }
constexpr u16 Green(u16 c) { return (c >> 5) & 0x1F; }
constexpr u16 Blue(u16 c) { return (c >> 10) & 0x1F; }
constexpr u16 Pack(u16 r, u16 g, u16 b) { return static_cast<u16>(r | g << 5 | b << 10); }

u16 AlphaBlend(u16 top, u16 second, u16 eva, u16 evb) {
  // The clamp is written as a comparison: std::min here keeps the line loop
  // from vectorising.
  auto mix = [&](u16 a, u16 b) {
    const u16 v = static_cast<u16>((a * eva + b * evb) >> 4);
    return v < 31 ? v : u16{31};
  };
  return Pack(mix(Red(top), Red(second)), mix(Green(top), Green(second)), mix(Blue(top), Blue(second)));
}

u16 Brighten(u16 c, u16 evy) {
  auto up = [&](u16 v) { return static_cast<u16>(v + (((31 - v) * evy) >> 4)); };
  return Pack(up(Red(c)), up(Green(c)), up(Blue(c)));
}

u16 Darken(u16 c, u16 evy) {
  auto down = [&](u16 v) { return static_cast<u16>(v - ((v * evy) >> 4)); };
  return Pack(down(Red(c)), down(Green(c)), down(Blue(c)));
}

// The front-most layers of every pixel, built back to front: each opaque
// pixel painted over a column pushes the previous top down. Layers are kept
// as their bit (BLDCNT and window mask order), 0 for none.
struct LineStack {
  std::array<u16, kLineWidth> top;
  std::array<u16, kLineWidth> second;
  ByteLine topLayer;
  ByteLine secondLayer;
};

constexpr u8 LayerBit(int layer) { return static_cast<u8>(1u << layer); }
constexpr u8 kNoLayer = 0;

// All ones if `cond`, else zero: a lane mask for Select.
template <typename T>
constexpr T MaskIf(bool cond) {
  return cond ? static_cast<T>(~T{0}) : T{0};
}

// `a` where `mask` is all ones, `b` where it is zero: a select instead of a
// branch, so that the line loops vectorise.
template <typename T>
T Select(T mask, T a, T b) {
  return static_cast<T>((a & mask) | (b & ~mask));
}

// One layer over the stack where `covers(x)`, in columns [left, right).
// kStacked: keep the layer under the top one and the layer identities (only
// colour effects need them).
template <bool kStacked, typename Covers>
void Paint(const u16* colours, u8 layer, int left, int right, Covers covers, LineStack& s) {
  for (int x = left; x < right; ++x) {
    const bool draw = covers(x);
    if (kStacked) {
      s.second[x] = Select(MaskIf<u16>(draw), s.top[x], s.second[x]);
      s.secondLayer[x] = Select(MaskIf<u8>(draw), s.topLayer[x], s.secondLayer[x]);
      s.topLayer[x] = Select(MaskIf<u8>(draw), layer, s.topLayer[x]);
    }
    s.top[x] = Select(MaskIf<u16>(draw), colours[x], s.top[x]);
  }
}

// The layers over the stack in paint order.
template <bool kMasked, bool kStacked>
void PaintLayers(const VideoMemory& mem, const LineLayers& layers, LineStack& s) {
  const u8* mask = layers.windowMask.data();
  const PaintOrder order = PaintOrderOf(mem, layers);
  for (int i = 0; i < order.count; ++i) {
    const PaintStep step = order.steps[i];
    const u8 bit = LayerBit(step.layer);
    if (step.layer == kLayerObj) {
      const u8* priority = layers.obj.priority.data();
      Paint<kStacked>(
          layers.obj.key.data(), bit, layers.obj.left, layers.obj.right,
          [&](int x) { return (priority[x] == step.priority) & (!kMasked || (mask[x] & bit) != 0); }, s);
    } else {
      const u16* keys = layers.bg[step.layer].data();
      Paint<kStacked>(
          keys, bit, 0, kLineWidth, [&](int x) { return (keys[x] != kTransparent) & (!kMasked || (mask[x] & bit) != 0); },
          s);
    }
  }
}

// The colour effect of one pixel, for the line's BLDCNT effect kEffect. A
// semi-transparent object on top of a second target always blends;
// otherwise, with the window's effect bit and a first target on top, the
// effect applies (alpha only over a second target). Computed with selects,
// so the line loop has no branches; the effect being a template argument,
// only its own arithmetic is done.
template <u32 kEffect>
u16 ApplyEffect(const Effects& fx, u16 top, u16 second, u8 topLayer, u8 secondLayer, u16 semiTransparent, u8 mask) {
  const u16 secondIsTarget = MaskIf<u16>((fx.secondTargets & secondLayer) != 0);
  const u16 firstIsTarget = MaskIf<u16>((mask & kMaskEffects) != 0) & MaskIf<u16>((fx.firstTargets & topLayer) != 0);
  const u16 blend = secondIsTarget & (semiTransparent | (firstIsTarget & MaskIf<u16>(kEffect == kEffectAlpha)));
  const u16 blended = Select(blend, AlphaBlend(top, second, fx.eva, fx.evb), top);
  if constexpr (kEffect == kEffectBrighten || kEffect == kEffectDarken) {
    const u16 faded = kEffect == kEffectBrighten ? Brighten(top, fx.evy) : Darken(top, fx.evy);
    return Select(static_cast<u16>(~blend & firstIsTarget), faded, blended);
  }
  return blended;
}

// The 15-bit colour of a line pixel.
u16 ColourOf(const PaletteTables& pal, u16 key) {
  return (key & kPaletteKey) ? pal.colour[key & kPaletteEntryMask] : key;
}

// ExpandColour of eight 15-bit colours in 16-bit lanes: each channel c
// becomes (c << 3) | (c >> 2), then red | green << 8 and blue | 0xFF00 are
// interleaved into the pixels.
void ExpandEight(__m128i c, u32* to) {
  const __m128i channel = _mm_set1_epi16(0x1F);
  const __m128i alpha = _mm_set1_epi16(static_cast<short>(0xFF00));
  auto expand = [](__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 3), _mm_srli_epi16(v, 2)); };
  const __m128i red = expand(_mm_and_si128(c, channel));
  const __m128i green = expand(_mm_and_si128(_mm_srli_epi16(c, 5), channel));
  const __m128i blue = expand(_mm_and_si128(_mm_srli_epi16(c, 10), channel));
  const __m128i low = _mm_or_si128(red, _mm_slli_epi16(green, 8));
  const __m128i high = _mm_or_si128(blue, alpha);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi16(low, high));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4), _mm_unpackhi_epi16(low, high));
}

// ExpandColour of a whole line, eight pixels per step.
void ExpandColours(const BgLine& colours, u32* row) {
  for (int x = 0; x < kLineWidth; x += 8) {
    ExpandEight(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colours.data() + x)), row + x);
  }
}

// Where the effect changes the pixel (all ones): the masks ApplyEffect
// selects with.
template <u32 kEffect>
u8 EffectMask(const Effects& fx, u8 topLayer, u8 secondLayer, u8 semiTransparent, u8 mask) {
  const u8 secondIsTarget = MaskIf<u8>((fx.secondTargets & secondLayer) != 0);
  const u8 firstIsTarget = MaskIf<u8>((mask & kMaskEffects) != 0) & MaskIf<u8>((fx.firstTargets & topLayer) != 0);
  const u8 blend = secondIsTarget & (semiTransparent | (firstIsTarget & MaskIf<u8>(kEffect == kEffectAlpha)));
  const bool fades = kEffect == kEffectBrighten || kEffect == kEffectDarken;
  return static_cast<u8>(blend | (firstIsTarget & MaskIf<u8>(fades)));
}

// Whether colour effects may change a pixel of the line. Effects other than
// semi-transparent objects need a first target on top, so a line holding
// none of them has none.
bool HasEffects(const Effects& fx, const LineLayers& layers) {
  const bool objects = layers.objDrawn && layers.obj.priorities != 0;
  const u8 present = static_cast<u8>(layers.bgDrawn | (objects ? LayerBit(kLayerObj) : 0) | LayerBit(kLayerBackdrop));
  return (fx.effect != kEffectNone && (fx.firstTargets & present) != 0) || (layers.objDrawn && layers.obj.anySemi);
}

// Past this many changed pixels the whole line goes through the vector
// loop; below it only the changed pixels are computed, one at a time.
constexpr int kSparseEffectLimit = kLineWidth / 4;

template <bool kMasked, u32 kEffect>
void ComposeWithEffects(const VideoMemory& mem, const PaletteTables& pal, const LineLayers& layers, const Effects& fx,
                        u32* row) {
  LineStack s;
  FillLine(s.top, kBackdropKey);
  FillLine(s.topLayer, LayerBit(kLayerBackdrop));
  FillLine(s.second, kBackdropKey);
  FillLine(s.secondLayer, kNoLayer);
  PaintLayers<kMasked, true>(mem, layers, s);
  const u8* flags = layers.obj.flags.data();
  ByteLine semi;
  ByteLine changed;
  int changedCount = 0;
  for (int x = 0; x < kLineWidth; ++x) {
    const u8 mask = kMasked ? layers.windowMask[x] : kAllLayers;
    semi[x] = MaskIf<u8>(s.topLayer[x] == LayerBit(kLayerObj)) & MaskIf<u8>((flags[x] & kObjSemiTransparent) != 0);
    changed[x] = EffectMask<kEffect>(fx, s.topLayer[x], s.secondLayer[x], semi[x], mask);
    changedCount += changed[x] & 1;
  }
  auto effect = [&](int x) {
    const u8 mask = kMasked ? layers.windowMask[x] : kAllLayers;
    return ExpandColour(ApplyEffect<kEffect>(fx, ColourOf(pal, s.top[x]), ColourOf(pal, s.second[x]), s.topLayer[x],
                                             s.secondLayer[x], static_cast<u16>(static_cast<s8>(semi[x])), mask));
  };
  if (changedCount <= kSparseEffectLimit) {
    ResolveKeys(pal, s.top, layers.directColours, row);
    // The changed pixels are found sixteen at a time from their mask bits:
    // a branch per pixel mispredicts at every edge of a cloud or shadow.
    static_assert(kLineWidth % 16 == 0);
    for (int x = 0; x < kLineWidth; x += 16) {
      u32 bits = static_cast<u32>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(changed.data() + x))));
      for (; bits != 0; bits &= bits - 1) {
        const int at = x + __builtin_ctz(bits);
        row[at] = effect(at);
      }
    }
    return;
  }
  if (layers.directColours) {
    for (int x = 0; x < kLineWidth; ++x) {
      s.top[x] = ColourOf(pal, s.top[x]);
      s.second[x] = ColourOf(pal, s.second[x]);
    }
  } else {
    const u16* colour = pal.colour.data();
    for (int x = 0; x < kLineWidth; ++x) {
      s.top[x] = colour[s.top[x] & kPaletteEntryMask];
      s.second[x] = colour[s.second[x] & kPaletteEntryMask];
    }
  }
  BgLine colours;
  for (int x = 0; x < kLineWidth; ++x) {
    const u8 mask = kMasked ? layers.windowMask[x] : kAllLayers;
    colours[x] = ApplyEffect<kEffect>(fx, s.top[x], s.second[x], s.topLayer[x], s.secondLayer[x],
                                      static_cast<u16>(static_cast<s8>(semi[x])), mask);
  }
  ExpandColours(colours, row);
}

template <bool kMasked>
void ComposeWithEffects(const VideoMemory& mem, const PaletteTables& pal, const LineLayers& layers, const Effects& fx,
                        u32* row) {
  switch (fx.effect) {
    case kEffectAlpha: return ComposeWithEffects<kMasked, kEffectAlpha>(mem, pal, layers, fx, row);
    case kEffectBrighten: return ComposeWithEffects<kMasked, kEffectBrighten>(mem, pal, layers, fx, row);
    case kEffectDarken: return ComposeWithEffects<kMasked, kEffectDarken>(mem, pal, layers, fx, row);
    default: return ComposeWithEffects<kMasked, kEffectNone>(mem, pal, layers, fx, row);
  }
}

// Without colour effects only the top pixel matters.
template <bool kMasked>
void ComposePlain(const VideoMemory& mem, const PaletteTables& pal, const LineLayers& layers, u32* row) {
  LineStack s;
  FillLine(s.top, kBackdropKey);
  PaintLayers<kMasked, false>(mem, layers, s);
  ResolveKeys(pal, s.top, layers.directColours, row);
}

}  // namespace

PaintOrder PaintOrderOf(const VideoMemory& mem, const LineLayers& layers) {
  std::array<int, 4> priority;
  for (int n = 0; n < 4; ++n) priority[n] = mem.Io16(display::kBg0Cnt + 2 * n) & 3;
  PaintOrder order;
  for (int p = 3; p >= 0; --p) {
    for (int n = 3; n >= 0; --n) {
      if (((layers.bgDrawn >> n) & 1) && priority[n] == p) {
        order.steps[order.count++] = PaintStep{n, p};
      }
    }
    if (layers.objDrawn && ((layers.obj.priorities >> p) & 1)) order.steps[order.count++] = PaintStep{kLayerObj, p};
  }
  return order;
}

bool NeedsLayerBuffers(const VideoMemory& mem, const LineLayers& layers) {
  return layers.windowed || HasEffects(DecodeEffects(mem), layers);
}

u8 FirstTargetBackgrounds(const VideoMemory& mem) {
  constexpr u8 kBackgrounds = 0x0F;
  return DecodeEffects(mem).firstTargets & kBackgrounds;
}

void PaintOver(const BgLine& layer, BgLine& line) {
  for (int x = 0; x < kLineWidth; ++x) line[x] = layer[x] != kTransparent ? layer[x] : line[x];
}

void PaintObjects(const ObjLine& obj, int priority, BgLine& line) {
  // Eight pixels per step over the drawn columns widened to whole vectors:
  // the columns added hold kNoObjectPriority and are left as they are.
  constexpr int kPerVector = 8;
  static_assert(kLineWidth % kPerVector == 0);
  const __m128i wanted = _mm_set1_epi16(static_cast<short>(priority));
  for (int x = obj.left & ~(kPerVector - 1); x < obj.right; x += kPerVector) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(obj.priority.data() + x));
    const __m128i draw = _mm_cmpeq_epi16(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()), wanted);
    __m128i* at = reinterpret_cast<__m128i*>(line.data() + x);
    const __m128i key = _mm_loadu_si128(reinterpret_cast<const __m128i*>(obj.key.data() + x));
    _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(draw, key), _mm_andnot_si128(draw, _mm_loadu_si128(at))));
  }
}

void ResolveKeys(const PaletteTables& pal, const BgLine& keys, bool direct, u32* row) {
  if (!direct) {
    // Eight pixels of one key (the backdrop, a solid area) take one lookup;
    // otherwise four lookups go to a store, so that the loads need not wait
    // on as many stores.
    const u32* pixel = pal.pixel.data();
    auto four = [&](int x) {
      return _mm_setr_epi32(
          static_cast<int>(pixel[keys[x] & kPaletteEntryMask]), static_cast<int>(pixel[keys[x + 1] & kPaletteEntryMask]),
          static_cast<int>(pixel[keys[x + 2] & kPaletteEntryMask]), static_cast<int>(pixel[keys[x + 3] & kPaletteEntryMask]));
    };
    for (int x = 0; x < kLineWidth; x += 8) {
      const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys.data() + x));
      const __m128i first = _mm_unpacklo_epi64(_mm_shufflelo_epi16(eight, 0), _mm_shufflelo_epi16(eight, 0));
      __m128i* to = reinterpret_cast<__m128i*>(row + x);
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(eight, first)) == 0xFFFF) {
        const __m128i same = _mm_set1_epi32(static_cast<int>(pixel[keys[x] & kPaletteEntryMask]));
        _mm_storeu_si128(to, same);
        _mm_storeu_si128(to + 1, same);
      } else {
        _mm_storeu_si128(to, four(x));
        _mm_storeu_si128(to + 1, four(x + 4));
      }
    }
    return;
  }
  for (int x = 0; x < kLineWidth; ++x) {
    const u16 key = keys[x];
    row[x] = (key & kPaletteKey) ? pal.pixel[key & kPaletteEntryMask] : ExpandColour(key);
  }
}

void PrefetchRow(const u32* row) {
  constexpr int kPixelsPerCacheLine = 64 / sizeof(u32);
  for (int x = 0; x < kLineWidth; x += kPixelsPerCacheLine) {
    _mm_prefetch(reinterpret_cast<const char*>(row + x), _MM_HINT_T0);
  }
}

void RefreshPaletteTables(const VideoMemory& mem, PaletteTables& tables) {
  // 32 entries per step. Once built, only the steps where palette RAM
  // differs from the kept copy are redone: a game that changes one colour
  // per line rebuilds 32 entries, not all of them.
  constexpr int kPerVector = 8;
  constexpr int kPerStep = 4 * kPerVector;
  static_assert(kPaletteEntries % kPerStep == 0);
  const __m128i colourMask = _mm_set1_epi16(static_cast<short>(kColourMask));
  for (int i = 0; i < kPaletteEntries; i += kPerStep) {
    const __m128i* now = reinterpret_cast<const __m128i*>(mem.palette + 2 * i);
    __m128i* seen = reinterpret_cast<__m128i*>(tables.seen.data() + i);
    __m128i same = _mm_cmpeq_epi16(_mm_loadu_si128(now), _mm_loadu_si128(seen));
    for (int v = 1; v < kPerStep / kPerVector; ++v) {
      same = _mm_and_si128(same, _mm_cmpeq_epi16(_mm_loadu_si128(now + v), _mm_loadu_si128(seen + v)));
    }
    if (tables.valid && _mm_movemask_epi8(same) == 0xFFFF) continue;
    for (int v = 0; v < kPerStep / kPerVector; ++v) {
      const __m128i raw = _mm_loadu_si128(now + v);
      const __m128i colours = _mm_and_si128(raw, colourMask);
      _mm_storeu_si128(seen + v, raw);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(tables.colour.data() + i + v * kPerVector), colours);
      ExpandEight(colours, tables.pixel.data() + i + v * kPerVector);
    }
  }
  tables.valid = true;
}

u32 ExpandColour(u16 colour) {
  auto expand = [](u32 c) { return (c << 3) | (c >> 2); };
  return 0xFF000000u | expand(Blue(colour)) << 16 | expand(Green(colour)) << 8 | expand(Red(colour));
}

void ComposeLine(const VideoMemory& mem, const PaletteTables& pal, const LineLayers& layers, u32* row) {
  const Effects fx = DecodeEffects(mem);
  if (HasEffects(fx, layers)) {
    layers.windowed ? ComposeWithEffects<true>(mem, pal, layers, fx, row)
                    : ComposeWithEffects<false>(mem, pal, layers, fx, row);
  } else {
    layers.windowed ? ComposePlain<true>(mem, pal, layers, row) : ComposePlain<false>(mem, pal, layers, row);
  }
}

}  // namespace gba::video
