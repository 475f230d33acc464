// Feeds random ARM and Thumb instruction streams to the interpreters on a
// real bus. Input: 1 byte of start state (T bit, mode, flags), 15 start
// registers, then the instructions (4 bytes in ARM state, 2 in Thumb state,
// following the state the previous instruction left). Steps are bounded.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/core/gba_cpu.h"
#include "runtime/hw/bus/gba_bus.h"

namespace {

constexpr int kMaxSteps = 512;
constexpr gba::u32 kStartPc = 0x03000100;
constexpr gba::u32 kModes[] = {gba::kModeUser,  gba::kModeFiq,   gba::kModeIrq,
                               gba::kModeSupervisor, gba::kModeAbort, gba::kModeUndefined,
                               gba::kModeSystem, 0x00};

// SWI numbers whose BIOS work is bounded by a small constant; the memory and
// decompression services may legitimately run for megabytes of output.
bool QuickSwi(gba::u32 number) { return number <= 10 || number == 31; }

bool IsArmSwi(gba::u32 op) { return (op & 0x0F000000) == 0x0F000000; }
bool IsThumbSwi(gba::u32 op) { return (op & 0xFF00) == 0xDF00; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 + 15 * 4) return 0;
  static gba::GbaBus* bus = new gba::GbaBus();
  static gba::GbaCpu* cpu = new gba::GbaCpu(*bus);
  bus->Reset();
  cpu->Reset();

  const std::uint8_t start = data[0];
  cpu->SwitchMode(kModes[start & 7]);
  cpu->cpsr = (cpu->cpsr & gba::kModeMask) | (gba::u32{start} & 0xF0u) << 24 |
              ((start & 8) ? gba::kFlagT : 0);
  std::memcpy(cpu->r, data + 1, 15 * 4);
  cpu->r[15] = kStartPc;
  std::size_t pos = 1 + 15 * 4;

  for (int step = 0; step < kMaxSteps; ++step) {
    const std::size_t width = cpu->IsThumb() ? 2 : 4;
    if (pos + width > size) break;
    gba::u32 op = 0;
    std::memcpy(&op, data + pos, width);
    pos += width;
    if (cpu->IsThumb()) {
      if (IsThumbSwi(op) && !QuickSwi(op & 0xFF)) continue;
      cpu->r[15] += 2;
      cpu->ExecThumb(op);
    } else {
      if (IsArmSwi(op) && !QuickSwi((op >> 16) & 0xFF)) continue;
      cpu->r[15] += 4;
      cpu->ExecArm(op);
    }
  }
  return 0;
}
