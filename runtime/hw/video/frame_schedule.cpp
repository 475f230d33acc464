// One emulated frame: 228 lines of 1232 cycles. Each line sets VCOUNT and
// the status flags, raises the display interrupts, starts display-timed DMA
// and runs the CPU to its horizontal blank (where visible lines are drawn),
// to the rise of the HBlank flag and then to its end.
#include "runtime/hw/video/frame_schedule.h"

#include <cstring>
#include <optional>

#include "runtime/core/gba_cpu.h"
#include "runtime/hw/bus/gba_bus.h"
#include "runtime/hw/video/display_registers.h"
#include "runtime/hw/video/renderer.h"

namespace gba {
namespace {

constexpr u64 kHBlankStart = 960;
constexpr u64 kHBlankLength = kCyclesPerLine - kHBlankStart;
// The HBlank flag of DISPSTAT rises this long after the HBlank interrupt and
// DMA (cycle 1006 of the line), as measured on hardware.
constexpr u64 kHBlankFlagDelay = 46;
constexpr int kLinesPerFrame = 228;
constexpr int kVisibleLines = kScreenHeight;
constexpr int kVBlankFirstLine = 160;
constexpr int kVBlankLastLine = 226;
static_assert(kCyclesPerFrame == kCyclesPerLine * kLinesPerFrame);

u16 LoadIo16(GbaBus& bus, u32 offset) {
  u16 v;
  std::memcpy(&v, bus.Io().data() + offset, sizeof v);
  return v;
}

void StoreIo16(GbaBus& bus, u32 offset, u16 value) { std::memcpy(bus.Io().data() + offset, &value, sizeof value); }

// The frame starts at the last frame boundary. The display runs on while
// the CPU is stalled (a long DMA or firmware call), so when the counter is
// already deep into the frame, the lines it has passed follow at once.
u64 FrameBase(u64 cycles) { return cycles - cycles % kCyclesPerFrame; }

// A frame begins at line 0, except the one run from the start-up clock,
// which begins at the start-up line. (A clock already inside a frame
// otherwise comes from a stall, whose lines follow at once.)
int FirstLine(u64 cycles) { return cycles == kStartUpCycles ? static_cast<int>(kStartUpLine) : 0; }

// Line start: VCOUNT, the VBlank and VCount flags (HBlank cleared), and the
// VCount match interrupt.
void BeginLine(GbaBus& bus, int line) {
  StoreIo16(bus, display::kVCount, static_cast<u16>(line));
  u16 stat = LoadIo16(bus, display::kDispStat) & static_cast<u16>(~display::kStatFlags);
  if (line >= kVBlankFirstLine && line <= kVBlankLastLine) stat |= display::kStatVBlank;
  const bool match = line == (stat >> display::kStatLycShift);
  if (match) stat |= display::kStatVCountMatch;
  StoreIo16(bus, display::kDispStat, stat);
  if (match && (stat & display::kStatVCountIrq)) bus.RaiseIrq(kIrqVCount);
}

void RaiseHBlankIrq(GbaBus& bus) {
  if (LoadIo16(bus, display::kDispStat) & display::kStatHBlankIrq) bus.RaiseIrq(kIrqHBlank);
}

void SetHBlankFlag(GbaBus& bus) {
  StoreIo16(bus, display::kDispStat, LoadIo16(bus, display::kDispStat) | display::kStatHBlank);
}

void RunLines(GbaCpu& cpu, bool enableRecomp, std::optional<u16> keysFromVBlank) {
  GbaBus& bus = cpu.bus;
  const u64 frameBase = FrameBase(cpu.cycles);
  const int firstLine = FirstLine(cpu.cycles);
  // The lines before the start-up line show what the firmware left: the
  // display in forced blank.
  for (int line = 0; line < firstLine; ++line) RenderLine(bus, line);
  for (int line = firstLine; line < kLinesPerFrame; ++line) {
    const u64 hblank = frameBase + static_cast<u64>(line) * kCyclesPerLine + kHBlankStart;
    BeginLine(bus, line);
    if (line == kVBlankFirstLine) {
      if (keysFromVBlank) bus.SetKeys(*keysFromVBlank);
      if (LoadIo16(bus, display::kDispStat) & display::kStatVBlankIrq) bus.RaiseIrq(kIrqVBlank);
      bus.StartDmas(kDmaVBlank);
    } else if (line == 0) {
      LatchReferencePoints(bus);
    }
    cpu.RunUntil(hblank, enableRecomp);
    const bool visible = line < kVisibleLines;
    if (visible) {
      RenderLine(bus, line);
      AdvanceReferencePoints(bus);
    }
    RaiseHBlankIrq(bus);
    if (visible) bus.StartDmas(kDmaHBlank);
    cpu.RunUntil(hblank + kHBlankFlagDelay, enableRecomp);
    SetHBlankFlag(bus);
    cpu.RunUntil(hblank + kHBlankLength, enableRecomp);
  }
}

}  // namespace

void StartCartridge(GbaCpu& cpu) {
  cpu.Reset();
  cpu.cycles = kStartUpCycles;
}

void RunFrame(GbaCpu& cpu, bool enableRecomp) { RunLines(cpu, enableRecomp, std::nullopt); }

void RunFrame(GbaCpu& cpu, bool enableRecomp, u16 keysFromVBlank) { RunLines(cpu, enableRecomp, keysFromVBlank); }

}  // namespace gba
