// The frame schedule: 228 scanlines of 1232 cycles, with the display status
// and counter, the display interrupts and DMA starts, the guest CPU run to
// each line's horizontal blank and end, and the visible lines rendered.
#pragma once

#include "common/gba_types.h"

namespace gba {

class GbaCpu;

// Cycles in one emulated frame: 228 lines of 1232.
constexpr u64 kCyclesPerFrame = 280896;

// Runs one emulated frame (280,896 cycles) on the CPU and its bus.
void RunFrame(GbaCpu& cpu, bool enableRecomp);

}  // namespace gba
