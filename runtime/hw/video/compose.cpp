// Composition of one line: per pixel the two front-most enabled layers by
// priority (painted back to front), the colour effect between them (alpha blend, brighten, darken)
// and the expansion of the 15-bit result to the frame buffer's bytes.
#include <algorithm>
#include <array>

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
  u32 eva, evb, evy;
};

Effects DecodeEffects(const VideoMemory& mem) {
  const u16 bldcnt = mem.Io16(display::kBldCnt);
  const u16 alpha = mem.Io16(display::kBldAlpha);
  const u16 bldy = mem.Io16(display::kBldY);
  return Effects{
      .firstTargets = static_cast<u8>(bldcnt & kAllLayers),
      .secondTargets = static_cast<u8>((bldcnt >> 8) & kAllLayers),
      .effect = static_cast<u32>((bldcnt >> 6) & 3),
      .eva = std::min<u32>(alpha & 0x1F, kMaxCoefficient),
      .evb = std::min<u32>((alpha >> 8) & 0x1F, kMaxCoefficient),
      .evy = std::min<u32>(bldy & 0x1F, kMaxCoefficient),
  };
}

constexpr u32 Red(u16 c) { return c & 0x1F; }
constexpr u32 Green(u16 c) { return (c >> 5) & 0x1F; }
constexpr u32 Blue(u16 c) { return (c >> 10) & 0x1F; }
constexpr u16 Pack(u32 r, u32 g, u32 b) { return static_cast<u16>(r | g << 5 | b << 10); }

u16 AlphaBlend(u16 top, u16 second, u32 eva, u32 evb) {
  auto mix = [&](u32 a, u32 b) { return std::min<u32>(31, (a * eva + b * evb) >> 4); };
  return Pack(mix(Red(top), Red(second)), mix(Green(top), Green(second)), mix(Blue(top), Blue(second)));
}

u16 Brighten(u16 c, u32 evy) {
  auto up = [&](u32 v) { return v + (((31 - v) * evy) >> 4); };
  return Pack(up(Red(c)), up(Green(c)), up(Blue(c)));
}

u16 Darken(u16 c, u32 evy) {
  auto down = [&](u32 v) { return v - ((v * evy) >> 4); };
  return Pack(down(Red(c)), down(Green(c)), down(Blue(c)));
}

// The front-most layers of every pixel, built back to front: each opaque
// pixel painted over a column pushes the previous top down. Layers are kept
// as their bit (BLDCNT and window mask order), 0 for none.
struct LineStack {
  std::array<u16, kLineWidth> top;
  std::array<u16, kLineWidth> second;
  std::array<u8, kLineWidth> topLayer;
  std::array<u8, kLineWidth> secondLayer;
};

constexpr u8 LayerBit(int layer) { return static_cast<u8>(1u << layer); }
constexpr u8 kNoLayer = 0;

// One layer over the stack where `covers(x)`, without branches so the loop
// vectorises. kStacked: keep the layer under the top one and the layer
// identities (only colour effects need them).
template <bool kStacked, typename Covers>
void Paint(const u16* colours, u8 layer, Covers covers, LineStack& s) {
  for (int x = 0; x < kLineWidth; ++x) {
    const bool draw = covers(x);
    if (kStacked) {
      s.second[x] = draw ? s.top[x] : s.second[x];
      s.secondLayer[x] = draw ? s.topLayer[x] : s.secondLayer[x];
      s.topLayer[x] = draw ? layer : s.topLayer[x];
    }
    s.top[x] = draw ? colours[x] : s.top[x];
  }
}

// Priorities 3 to 0; within one priority BG3 to BG0, then the objects, so
// that objects end up before backgrounds of the same priority. Only drawn
// layers are painted, objects only at priorities they occupy.
template <bool kMasked, bool kStacked>
void PaintLayers(const VideoMemory& mem, const LineLayers& layers, LineStack& s) {
  const u8* mask = layers.windowMask.data();
  for (int p = 3; p >= 0; --p) {
    for (int n = 3; n >= 0; --n) {
      if (!((layers.bgDrawn >> n) & 1) || (mem.Io16(display::kBg0Cnt + 2 * n) & 3) != p) continue;
      const u16* colours = layers.bg[n].data();
      const u8 bit = LayerBit(n);
      Paint<kStacked>(
          colours, bit, [&](int x) { return colours[x] != kTransparent && (!kMasked || (mask[x] & bit)); }, s);
    }
    if (layers.objDrawn && ((layers.obj.priorities >> p) & 1)) {
      const u8* priority = layers.obj.priority.data();
      const u8 bit = LayerBit(kLayerObj);
      Paint<kStacked>(
          layers.obj.colour.data(), bit,
          [&](int x) { return priority[x] == p && (!kMasked || (mask[x] & bit)); }, s);
    }
  }
}

u16 ApplyEffect(const Effects& fx, u16 top, u16 second, u8 topLayer, u8 secondLayer, bool semiTransparent, u8 mask) {
  const bool secondIsTarget = (fx.secondTargets & secondLayer) != 0;
  if (semiTransparent && secondIsTarget) return AlphaBlend(top, second, fx.eva, fx.evb);
  if (!(mask & kMaskEffects) || !(fx.firstTargets & topLayer)) return top;
  switch (fx.effect) {
    case kEffectAlpha: return secondIsTarget ? AlphaBlend(top, second, fx.eva, fx.evb) : top;
    case kEffectBrighten: return Brighten(top, fx.evy);
    case kEffectDarken: return Darken(top, fx.evy);
    default: return top;
  }
}

template <bool kMasked>
void ComposeWithEffects(const VideoMemory& mem, const LineLayers& layers, const Effects& fx, u32* row) {
  LineStack s;
  s.top.fill(mem.BgColour(0));
  s.topLayer.fill(LayerBit(kLayerBackdrop));
  s.second.fill(0);
  s.secondLayer.fill(kNoLayer);
  PaintLayers<kMasked, true>(mem, layers, s);
  const u8* flags = layers.obj.flags.data();
  for (int x = 0; x < kLineWidth; ++x) {
    const u8 mask = kMasked ? layers.windowMask[x] : kAllLayers;
    const bool semi = layers.objDrawn && s.topLayer[x] == LayerBit(kLayerObj) && (flags[x] & kObjSemiTransparent);
    row[x] = ExpandColour(ApplyEffect(fx, s.top[x], s.second[x], s.topLayer[x], s.secondLayer[x], semi, mask));
  }
}

// Without colour effects only the top colour of each pixel matters.
template <bool kMasked>
void ComposePlain(const VideoMemory& mem, const LineLayers& layers, u32* row) {
  LineStack s;
  s.top.fill(mem.BgColour(0));
  PaintLayers<kMasked, false>(mem, layers, s);
  for (int x = 0; x < kLineWidth; ++x) row[x] = ExpandColour(s.top[x]);
}

}  // namespace

u32 ExpandColour(u16 colour) {
  auto expand = [](u32 c) { return (c << 3) | (c >> 2); };
  return 0xFF000000u | expand(Blue(colour)) << 16 | expand(Green(colour)) << 8 | expand(Red(colour));
}

void ComposeLine(const VideoMemory& mem, const LineLayers& layers, u32* row) {
  const Effects fx = DecodeEffects(mem);
  const bool effects = fx.effect != kEffectNone || (layers.objDrawn && layers.obj.anySemi);
  if (effects) {
    layers.windowed ? ComposeWithEffects<true>(mem, layers, fx, row) : ComposeWithEffects<false>(mem, layers, fx, row);
  } else {
    layers.windowed ? ComposePlain<true>(mem, layers, row) : ComposePlain<false>(mem, layers, row);
  }
}

}  // namespace gba::video
