// Composition of one line: per pixel the two front-most enabled layers by
// priority, the colour effect between them (alpha blend, brighten, darken)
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

// The two front-most layers of one pixel.
struct Stack {
  u16 colour[2];
  int layer[2];
};

u16 ApplyEffect(const Effects& fx, const Stack& s, bool semiTransparent, u8 mask) {
  const bool secondIsTarget = (fx.secondTargets >> s.layer[1]) & 1;
  if (semiTransparent && secondIsTarget) return AlphaBlend(s.colour[0], s.colour[1], fx.eva, fx.evb);
  if (!(mask & kMaskEffects) || !((fx.firstTargets >> s.layer[0]) & 1)) return s.colour[0];
  switch (fx.effect) {
    case kEffectAlpha: return secondIsTarget ? AlphaBlend(s.colour[0], s.colour[1], fx.eva, fx.evb) : s.colour[0];
    case kEffectBrighten: return Brighten(s.colour[0], fx.evy);
    case kEffectDarken: return Darken(s.colour[0], fx.evy);
    default: return s.colour[0];
  }
}

// The drawn backgrounds in front-to-back order: by priority, then number.
struct BgOrder {
  int count = 0;
  int bg[4];
  u8 priority[4];
};

BgOrder SortBackgrounds(const VideoMemory& mem, u8 drawn) {
  BgOrder order;
  for (u8 p = 0; p < 4; ++p) {
    for (int n = 0; n < 4; ++n) {
      if (!((drawn >> n) & 1) || (mem.Io16(display::kBg0Cnt + 2 * n) & 3) != p) continue;
      order.bg[order.count] = n;
      order.priority[order.count] = p;
      ++order.count;
    }
  }
  return order;
}

constexpr std::array<u8, 32> kChannelBytes = [] {
  std::array<u8, 32> t{};
  for (u32 c = 0; c < 32; ++c) t[c] = static_cast<u8>((c << 3) | (c >> 2));
  return t;
}();

}  // namespace

u32 ExpandColour(u16 colour) {
  return 0xFF000000u | u32{kChannelBytes[Blue(colour)]} << 16 | u32{kChannelBytes[Green(colour)]} << 8 |
         kChannelBytes[Red(colour)];
}

void ComposeLine(const VideoMemory& mem, const LineLayers& layers, u32* row) {
  const Effects fx = DecodeEffects(mem);
  const BgOrder order = SortBackgrounds(mem, layers.bgDrawn);
  const u16 backdrop = mem.BgColour(0);

  for (int x = 0; x < kLineWidth; ++x) {
    const u8 mask = layers.windowed ? layers.windowMask[x] : kAllLayers;
    u8 objPriority = kNoObjectPriority;
    if (layers.objDrawn && (mask & (1u << kLayerObj))) objPriority = layers.obj.priority[x];

    Stack s{{backdrop, backdrop}, {kLayerBackdrop, kLayerNone}};
    int found = 0;
    auto push = [&](int layer, u16 colour) {
      s.colour[found] = colour;
      s.layer[found] = layer;
      ++found;
    };
    bool objPending = objPriority != kNoObjectPriority;
    for (int i = 0; i < order.count && found < 2; ++i) {
      if (objPending && objPriority <= order.priority[i]) {
        push(kLayerObj, layers.obj.colour[x]);
        objPending = false;
        if (found == 2) break;
      }
      const int n = order.bg[i];
      const u16 c = layers.bg[n][x];
      if (((mask >> n) & 1) && c != kTransparent) push(n, c);
    }
    if (found < 2 && objPending) push(kLayerObj, layers.obj.colour[x]);
    if (found < 2) push(kLayerBackdrop, backdrop);
    if (found < 2) s.layer[1] = kLayerNone;

    const bool semi = s.layer[0] == kLayerObj && (layers.obj.flags[x] & kObjSemiTransparent);
    row[x] = ExpandColour(ApplyEffect(fx, s, semi, mask));
  }
}

}  // namespace gba::video
