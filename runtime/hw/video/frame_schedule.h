// The frame schedule: 228 scanlines of 1232 cycles, with the display status
// and counter, the display interrupts and DMA starts, the guest CPU run to
// each line's horizontal blank and end, and the visible lines rendered.
#pragma once

#include "common/gba_types.h"

namespace gba {

class GbaCpu;

// Cycles in one line and in one emulated frame (228 lines).
constexpr u64 kCyclesPerLine = 1232;
constexpr u64 kCyclesPerFrame = 280896;
// The line in which the firmware's start-up hands over to the cartridge,
// and the clock there: the line's horizontal blank (cycle 960), after the
// line was drawn. (libmgba's cartridge code starts as late: a ROM's start-up
// code of a few hundred cycles reaches main on line 127 in both.)
constexpr u64 kStartUpLine = 126;
constexpr u64 kStartUpHBlank = 960;
constexpr u64 kStartUpCycles = kStartUpLine * kCyclesPerLine + kStartUpHBlank;

// Resets the CPU as the firmware's start-up leaves it, its clock at the
// start-up line (the bus is reset by the caller).
void StartCartridge(GbaCpu& cpu);

// Runs one emulated frame (lines 0-227, 280,896 cycles) on the CPU and its
// bus. The first frame after a reset begins at the start-up line. A frame
// is counted from line 0, so its picture is complete when it returns; the
// keys the host gives it (`keysFromVBlank`) reach the game at line 160, where
// the hardware's VBlank and the next frame's input begin. Without them the
// keys stay as they are.
void RunFrame(GbaCpu& cpu, bool enableRecomp);
void RunFrame(GbaCpu& cpu, bool enableRecomp, u16 keysFromVBlank);

}  // namespace gba
