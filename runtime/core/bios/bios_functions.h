// The firmware's services, as free functions on the bus so that each can be
// tested on its own. ExecSwi maps SWI numbers onto them; every memory access
// goes through the bus, so I/O, VRAM and save memory behave as usual.
// The memory and decompression functions return the cycles the firmware's
// function takes for the work done (see firmware_clock.h); the arithmetic
// ones have cost functions of their arguments. Neither includes the SWI
// handler's own entry and return, which ExecSwi adds (CallCycles).
//
// Every function finishes in bounded time whatever the guest passes: the
// work is capped by the output size the call declares (24-bit sizes for the
// decompressors, 21-bit counts for the copies, 16-bit lengths for BitUnPack)
// and no host buffer is indexed by guest data without a bound.
#pragma once

#include "common/gba_types.h"

namespace gba {

class GbaBus;
class GbaCpu;

namespace bios {

// Firmware locations in internal work RAM that games rely on.
constexpr u32 kIrqHandlerAddress = 0x03007FFC;  // 32-bit handler pointer
constexpr u32 kIrqCheckFlagsAddress = 0x03007FF8;  // 16-bit flags set by handlers
constexpr u32 kSoftResetFlagAddress = 0x03007FFA;  // 8-bit: 0 ROM, else EWRAM

// The SWI handler's entry and return around every timed function: from
// the vector to the function, and from its return to the caller's next
// instruction, whose fetches at the caller's region refill the pipeline.
u64 CallCycles(GbaCpu& cpu);

// ---------------------------------------------------------------- arithmetic

struct DivResult {
  u32 quotient;
  u32 remainder;
  u32 absQuotient;
};

// Signed division with the firmware's results for a zero denominator and
// for 0x80000000 / -1.
DivResult Divide(u32 numerator, u32 denominator);
u32 Sqrt(u32 value);
// ArcTan as the firmware computes it, in 32-bit integer steps: x is a 1.14
// fixed-point tangent (all 32 bits of r0 take part), `angle` (r0) the angle
// in units of pi / 32768; the firmware leaves the negated square of the
// tangent in r1 and the value of its series in r3.
struct ArcTanResult {
  u32 angle;
  u32 square;
  u32 series;
};
ArcTanResult ArcTan(u32 x);
// ArcTan2: the angle of (x, y) in units of 2 pi / 65536 (r0), from the
// octant and the ArcTan of the smaller coordinate over the larger (in 1.14
// fixed point, truncated); r1 is left as that ArcTan leaves it, or as given
// on an axis, and r3 always holds kArcTan2R3.
struct ArcTan2Result {
  u32 angle;
  u32 r1;
};
ArcTan2Result ArcTan2(u32 x, u32 y, u32 r1);
constexpr u32 kArcTan2R3 = 0x170;
// Sample rate for playing a wave (its rate at +4 of the header) at a MIDI key.
u32 MidiKey2Freq(GbaBus& bus, u32 waveHeader, u32 key, u32 fineAdjust);

// Cycles of the arithmetic functions, from their arguments: Div and DivArm
// by the quotient's length in bits, Sqrt by the argument's, ArcTan2 with
// the division it makes.
u64 DivCycles(u32 numerator, u32 denominator);
u64 SqrtCycles(u32 value);
u64 ArcTanCycles(u32 x);
u64 ArcTan2Cycles(u32 x, u32 y);
u64 MidiKey2FreqCycles();

// ---------------------------------------------------------------- memory

u64 CpuSet(GbaBus& bus, u32 source, u32 dest, u32 control);
u64 CpuFastSet(GbaBus& bus, u32 source, u32 dest, u32 control);
u64 BgAffineSet(GbaBus& bus, u32 source, u32 dest, u32 count);
u64 ObjAffineSet(GbaBus& bus, u32 source, u32 dest, u32 count, u32 stride);
u64 BitUnPack(GbaBus& bus, u32 source, u32 dest, u32 info);

// Affine entry counts above this are cut to it: that many entries already
// cover every guest memory region, so only the wasted work is avoided.
constexpr u32 kMaxAffineEntries = 0x10000;

// ---------------------------------------------------------------- decompression

// Byte output for work RAM; halfword output (byte pairs, odd last byte
// dropped) for VRAM, which ignores byte writes.
enum class OutputWidth { kByte, kHalfword };

u64 Lz77UnComp(GbaBus& bus, u32 source, u32 dest, OutputWidth width);
u64 HuffUnComp(GbaBus& bus, u32 source, u32 dest);
u64 RlUnComp(GbaBus& bus, u32 source, u32 dest, OutputWidth width);
u64 Diff8bitUnFilter(GbaBus& bus, u32 source, u32 dest, OutputWidth width);
u64 Diff16bitUnFilter(GbaBus& bus, u32 source, u32 dest);

// The tree table holds at most 255 pairs and every internal node on a path
// owns one, so no code of a well-formed tree is longer than 255 bits. A walk
// that takes more steps is malformed data; decoding stops there.
constexpr u32 kMaxHuffmanCodeLength = 256;

}  // namespace bios
}  // namespace gba
