// Hardware a cartridge carries beside its ROM and save chip, on the
// cartridge's general-purpose port: a real-time clock (pins 0-2) and a rumble
// motor (pin 3). The converter records it in the bundle and in the C++
// export; the runtime wires the port from it.
#pragma once

#include <cstdint>

namespace gba {

struct CartHardware {
  bool rtc = false;
  bool rumble = false;
  bool HasPort() const { return rtc || rumble; }
  friend bool operator==(const CartHardware&, const CartHardware&) = default;
};

// The bundle's and the export's code for it: one bit per device.
constexpr std::uint32_t kCartRtcBit = 1u << 0;
constexpr std::uint32_t kCartRumbleBit = 1u << 1;
constexpr std::uint32_t kCartKnownBits = kCartRtcBit | kCartRumbleBit;

constexpr std::uint32_t EncodeCartHardware(CartHardware hw) {
  return (hw.rtc ? kCartRtcBit : 0) | (hw.rumble ? kCartRumbleBit : 0);
}
constexpr CartHardware DecodeCartHardware(std::uint32_t code) {
  return CartHardware{(code & kCartRtcBit) != 0, (code & kCartRumbleBit) != 0};
}

}  // namespace gba
