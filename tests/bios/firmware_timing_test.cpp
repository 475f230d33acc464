// What firmware calls cost. Each figure is worked out by hand from the
// ARM7TDMI's documented instruction timings (GBATEK "ARM CPU Instruction
// Cycle Times": data op 1S, load 1S+1N+1I, store 2N, taken branch 2S+1N,
// block load nS+1N+1I, block store (n-1)S+2N) with BIOS fetches at one
// cycle and the data accesses at their regions' timing (WAITCNT 0: ROM 5 N
// / 3 S per halfword, EWRAM 3 per halfword, IWRAM 1, VRAM 1 per halfword).
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/bios/bios_functions.h"
#include "tests/bios/bios_fixture.h"

namespace gba::test {
namespace {

constexpr u32 kThumb = 1u << 5;
constexpr u32 kRom = 0x08000000;

// The handler's entry is 24 cycles plus the comment byte's load beyond its
// N (2 + caller's N16), its return 19 plus the caller's refill (N + S at
// the caller's width).
struct CallCase {
  const char* name;
  u32 returnAddress;
  bool thumb;
  u64 cycles;
};

const CallCase kCallCases[] = {
    {"Thumb in ROM", kRom + 0x100, true, (24 + 2 + 5) + (19 + 5 + 3)},
    {"ARM in ROM", kRom + 0x100, false, (24 + 2 + 5) + (19 + 8 + 6)},
    {"ARM in IWRAM", kIwram + 0x100, false, (24 + 2 + 1) + (19 + 1 + 1)},
};

TEST_F(BiosTest, CallEntryAndReturnCostByTheCallersRegion) {
  for (const CallCase& c : kCallCases) {
    SCOPED_TRACE(c.name);
    cpu.r[15] = c.returnAddress;
    cpu.cpsr = c.thumb ? (cpu.cpsr | kThumb) : (cpu.cpsr & ~kThumb);
    EXPECT_EQ(bios::CallCycles(cpu), c.cycles);
  }
}

// Div: 14 cycles of set-up and signs, then 13 per quotient bit (shift and
// subtract loops: 7 ops and two taken branches).
TEST(FirmwareTiming, DivTakesThirteenCyclesPerQuotientBit) {
  struct {
    u32 numerator, denominator;
    u64 cycles;
  } const cases[] = {
      {100, 7, 14 + 13 * 5},               // quotient 14: 5 bits
      {static_cast<u32>(-100), 7, 14 + 13 * 5},
      {7, 100, 14},                        // quotient 0
      {1u << 30, 1, 14 + 13 * 31},
      {5, 0, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.numerator << " / " << c.denominator);
    EXPECT_EQ(bios::DivCycles(c.numerator, c.denominator), c.cycles);
  }
}

// CpuSet and CpuFastSet: 18 cycles of set-up (12 ops, 2 branches); CpuSet
// per unit load + store + 1 op + branch, a fill loading once; CpuFastSet per
// 8 words a block load + block store + 1 op + branch, a fill loading once
// and copying into 7 more registers.
struct SetTimingCase {
  const char* name;
  bool fast;
  u32 source, dest, control;
  u64 cycles;
};

const SetTimingCase kSetCases[] = {
    {"CpuSet 16 halfwords EWRAM to VRAM", false, kEwram, kVram, 16, 18 + 16 * ((2 + 3) + (1 + 1) + 1 + 3)},
    {"CpuSet fill 16 words in IWRAM", false, kEwram, kIwram, 16 | 1u << 24 | 1u << 26,
     18 + (2 + 6) + 16 * ((1 + 1) + 1 + 3)},
    {"CpuFastSet 32 words IWRAM to VRAM", true, kIwram, kVram, 32,
     18 + 4 * ((2 + 8) + (1 + 2 + 7 * 2) + 1 + 3)},
    {"CpuFastSet fill 32 words in EWRAM", true, kEwram, kEwram + 0x1000, 32 | 1u << 24,
     18 + (2 + 6) + 7 + 4 * ((1 + 6 + 7 * 6) + 1 + 3)},
};

TEST_F(BiosTest, CopiesCostTheirUnitsAtTheRegionsTiming) {
  for (const SetTimingCase& c : kSetCases) {
    SCOPED_TRACE(c.name);
    const u64 cycles = c.fast ? bios::CpuFastSet(bus, c.source, c.dest, c.control)
                              : bios::CpuSet(bus, c.source, c.dest, c.control);
    EXPECT_EQ(cycles, c.cycles);
  }
}

// LZ77 to work RAM, four literals from EWRAM to EWRAM: the header load and
// set-up (8 + 6), the flag byte (5 + 2), per literal the flag bit (2 ops, a
// branch), its load (5) and its store with the count (4 + 1).
TEST_F(BiosTest, Lz77CostsItsStreamAndOutput) {
  Poke(kEwram, {0x10, 4, 0, 0, 0x00, 'a', 'b', 'c', 'd'});
  EXPECT_EQ(bios::Lz77UnComp(bus, kEwram, kEwram + 0x100, bios::OutputWidth::kByte),
            (8 + 6) + (5 + 2) + 4 * ((2 + 3) + 5 + (4 + 1)));
}

// Sqrt: 6 cycles of set-up, 9 per bit pair of the argument. ArcTan: 4 of
// set-up, the square (1 + m), then eight terms of a product and 2 ops, with
// m = 1 for a zero multiplier and 2 for one below 2^16.
TEST(FirmwareTiming, SqrtAndArcTanCostByTheirArguments) {
  EXPECT_EQ(bios::SqrtCycles(0), 6u);
  EXPECT_EQ(bios::SqrtCycles(100), 6u + 4 * 9);
  EXPECT_EQ(bios::SqrtCycles(0xFFFFFFFF), 6u + 16 * 9);
  EXPECT_EQ(bios::ArcTanCycles(0), 4u + 2 + 8 * (2 + 2));
  EXPECT_EQ(bios::ArcTanCycles(0x4000), 4u + 3 + 8 * (3 + 2));
}

// The other stream functions, all reading EWRAM: the header and set-up
// (8 + 6), a byte load 5, a byte store with the count 4 + 1, a halfword
// store 4, a branch 3.
struct StreamTimingCase {
  const char* name;
  std::vector<u8> input;
  u64 (*call)(GbaBus&, u32 source, u32 dest);
  u64 cycles;
};

const StreamTimingCase kStreamCases[] = {
    {"RLUnCompWram: a run of 5, one raw byte",
     {0x30, 6, 0, 0, 0x82, 'x', 0x00, 'y'},
     [](GbaBus& bus, u32 s, u32 d) { return bios::RlUnComp(bus, s, d, bios::OutputWidth::kByte); },
     14 + (5 + 4 + 3) + 5 + 5 * (5 + 3) + (5 + 4 + 3) + (5 + 5 + 3)},
    {"Diff8bitUnFilterWram: 3 bytes", {0x81, 3, 0, 0, 1, 1, 1},
     [](GbaBus& bus, u32 s, u32 d) { return bios::Diff8bitUnFilter(bus, s, d, bios::OutputWidth::kByte); },
     14 + 3 * (5 + 1 + 5 + 3)},
    {"Diff16bitUnFilter: 2 halfwords", {0x82, 4, 0, 0, 1, 0, 1, 0},
     [](GbaBus& bus, u32 s, u32 d) { return bios::Diff16bitUnFilter(bus, s, d); }, 14 + 2 * (5 + 2 + 4 + 3)},
};

TEST_F(BiosTest, StreamFunctionsCostTheirSteps) {
  for (const StreamTimingCase& c : kStreamCases) {
    SCOPED_TRACE(c.name);
    Poke(kEwram, c.input);
    EXPECT_EQ(c.call(bus, kEwram, kEwram + 0x100), c.cycles);
  }
}

// BitUnPack of two bytes, 4 to 8 bits, info and source in EWRAM, output to
// IWRAM: the info loads (5 + 5 + 5 + 8) and 8 ops; per byte its load, 2 ops
// and a branch; per unit 7 ops and a branch; one word stored (2) and 2 ops.
// ObjAffineSet of one entry from EWRAM to IWRAM: 6 ops; three halfword loads;
// the angle (2 ops), two table loads from BIOS (3 each), four products by
// scales below 2^16 (3 each), 5 ops; four halfword stores (2 each); 3 ops
// and a branch.
TEST_F(BiosTest, UnpackAndAffineCostTheirSteps) {
  Poke(kEwram, {2, 0, 4, 8, 0, 0, 0, 0, 0x21, 0x43});
  EXPECT_EQ(bios::BitUnPack(bus, kEwram + 8, kIwram, kEwram), (23u + 8) + 2 * (10 + 2 * 10) + (2 + 2));
  Poke16(kEwram + 0x20, {0x100, 0x100, 0});
  EXPECT_EQ(bios::ObjAffineSet(bus, kEwram + 0x20, kIwram + 0x40, 1, 2), 6u + 15 + (2 + 6 + 12 + 5) + 8 + 6);
}

// Through ExecSwi the call's entry and return come on top; the halting calls
// still take no time of their own.
TEST_F(BiosTest, ExecSwiChargesTheCallToTheCpu) {
  cpu.r[15] = kIwram + 0x100;
  cpu.cpsr &= ~kThumb;
  SetRegs(100, 7);
  cpu.cycles = 1000;
  cpu.ExecSwi(6);
  EXPECT_EQ(cpu.cycles, 1000u + 48 + (14 + 13 * 5));
  cpu.ExecSwi(2);  // Halt
  EXPECT_EQ(cpu.cycles, 1000u + 48 + (14 + 13 * 5));
}

// Under the flat time model firmware calls are free: only the SWI
// instruction itself costs its 2 cycles, charged by whoever runs it.
TEST_F(BiosTest, FlatModelFirmwareCallsAreFree) {
  bus.SetTimeModel(timing::TimeModel::kFlat);
  cpu.r[15] = kRom + 0x100;
  cpu.cpsr &= ~kThumb;
  SetRegs(100, 7);
  cpu.cycles = 1000;
  cpu.ExecSwi(6);  // Div
  EXPECT_EQ(cpu.r[0], 14u);
  EXPECT_EQ(cpu.cycles, 1000u);
  cpu.r[0] = kEwram;
  cpu.r[1] = kIwram;
  cpu.r[2] = 64;
  cpu.ExecSwi(0x0B);  // CpuSet of 64 halfwords from EWRAM
  EXPECT_EQ(cpu.cycles, 1000u);
}

}  // namespace
}  // namespace gba::test
