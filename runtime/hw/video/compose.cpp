// Composition of one line: per pixel the two front-most enabled layers by
// priority (painted back to front), the colour effect between them (alpha blend, brighten, darken)
// and the expansion of the 15-bit result to the frame buffer's bytes.
#include <algorithm>
#include <array>

#include "runtime/hw/video/display_registers.h"
#include "runtime/hw/video/render_layers.h"

namespace gba::video {
namespace {

using LayerMask = std::array<u8, kLineWidth>;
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

// The two front-most layers of every pixel, built back to front: each
// opaque pixel painted over a column pushes the previous top down.
struct LineStack {
  std::array<u16, kLineWidth> top;
  std::array<u16, kLineWidth> second;
  std::array<u8, kLineWidth> topLayer;
  std::array<u8, kLineWidth> secondLayer;
};

// kSecond: keep the layer under the top one (only colour effects need it).
template <bool kMasked, bool kSecond>
void Paint(const u16* colours, const u8* only, u8 onlyValue, int layer, const LayerMask& mask, LineStack& s) {
  const u8 bit = static_cast<u8>(1u << layer);
  for (int x = 0; x < kLineWidth; ++x) {
    const u16 c = colours[x];
    if (c == kTransparent) continue;
    if (only && only[x] != onlyValue) continue;
    if (kMasked && !(mask[x] & bit)) continue;
    if (kSecond) {
      s.second[x] = s.top[x];
      s.secondLayer[x] = s.topLayer[x];
    }
    s.top[x] = c;
    s.topLayer[x] = static_cast<u8>(layer);
  }
}

// Priorities 3 to 0; within one priority BG3 to BG0, then the objects, so
// that objects end up before backgrounds of the same priority.
template <bool kMasked, bool kSecond>
void PaintLayers(const VideoMemory& mem, const LineLayers& layers, LineStack& s) {
  const LayerMask& mask = layers.windowMask;
  for (int p = 3; p >= 0; --p) {
    for (int n = 3; n >= 0; --n) {
      if (!((layers.bgDrawn >> n) & 1) || (mem.Io16(display::kBg0Cnt + 2 * n) & 3) != p) continue;
      Paint<kMasked, kSecond>(layers.bg[n].data(), nullptr, 0, n, mask, s);
    }
    if (layers.objDrawn) {
      Paint<kMasked, kSecond>(layers.obj.colour.data(), layers.obj.priority.data(), static_cast<u8>(p), kLayerObj,
                              mask, s);
    }
  }
}

u16 ApplyEffect(const Effects& fx, u16 top, u16 second, int topLayer, int secondLayer, bool semiTransparent,
                u8 mask) {
  const bool secondIsTarget = (fx.secondTargets >> secondLayer) & 1;
  if (semiTransparent && secondIsTarget) return AlphaBlend(top, second, fx.eva, fx.evb);
  if (!(mask & kMaskEffects) || !((fx.firstTargets >> topLayer) & 1)) return top;
  switch (fx.effect) {
    case kEffectAlpha: return secondIsTarget ? AlphaBlend(top, second, fx.eva, fx.evb) : top;
    case kEffectBrighten: return Brighten(top, fx.evy);
    case kEffectDarken: return Darken(top, fx.evy);
    default: return top;
  }
}

bool AnySemiTransparent(const LineLayers& layers) {
  if (!layers.objDrawn) return false;
  for (u8 f : layers.obj.flags) {
    if (f & kObjSemiTransparent) return true;
  }
  return false;
}

}  // namespace

u32 ExpandColour(u16 colour) {
  auto expand = [](u32 c) { return (c << 3) | (c >> 2); };
  return 0xFF000000u | expand(Blue(colour)) << 16 | expand(Green(colour)) << 8 | expand(Red(colour));
}

void ComposeLine(const VideoMemory& mem, const LineLayers& layers, u32* row) {
  const Effects fx = DecodeEffects(mem);
  LineStack s;
  s.top.fill(mem.BgColour(0));
  s.topLayer.fill(kLayerBackdrop);
  const bool effects = fx.effect != kEffectNone || AnySemiTransparent(layers);
  if (effects) {
    s.second.fill(0);
    s.secondLayer.fill(kLayerNone);
  }
  if (layers.windowed) {
    effects ? PaintLayers<true, true>(mem, layers, s) : PaintLayers<true, false>(mem, layers, s);
  } else {
    effects ? PaintLayers<false, true>(mem, layers, s) : PaintLayers<false, false>(mem, layers, s);
  }

  if (effects) {
    for (int x = 0; x < kLineWidth; ++x) {
      const u8 mask = layers.windowed ? layers.windowMask[x] : kAllLayers;
      const bool semi = s.topLayer[x] == kLayerObj && (layers.obj.flags[x] & kObjSemiTransparent);
      s.top[x] = ApplyEffect(fx, s.top[x], s.second[x], s.topLayer[x], s.secondLayer[x], semi, mask);
    }
  }
  for (int x = 0; x < kLineWidth; ++x) row[x] = ExpandColour(s.top[x]);
}

}  // namespace gba::video
