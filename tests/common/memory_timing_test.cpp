#include "common/memory_timing.h"

#include <gtest/gtest.h>

namespace {

using gba::timing::TimingFromWaitcnt;

// Cycles per access (non-sequential 16, sequential 16, non-sequential 32,
// sequential 32) for WAITCNT values games use, from the register's documented
// wait-state fields.
TEST(MemoryTiming, AccessCyclesFromWaitcnt) {
  struct Case {
    gba::u16 waitcnt;
    gba::u32 addr;
    gba::u32 n16, s16, n32, s32;
  };
  const Case cases[] = {
      {0x0000, 0x08000000, 5, 3, 8, 6},    // reset: WS0 4/2
      {0x4317, 0x08000000, 4, 2, 6, 4},    // the common 3/1 set-up
      {0x4317, 0x0A000000, 5, 5, 10, 10},  // WS1 4/4
      {0x4317, 0x0C000000, 9, 9, 18, 18},  // WS2 8/8
      {0x0014, 0x09FFFFFE, 4, 2, 6, 4},    // WS0 3/1, upper half
      {0x0000, 0x0E000000, 5, 5, 5, 5},    // save memory, 8-bit bus
      {0x0003, 0x0E000000, 9, 9, 9, 9},
      {0x0000, 0x02000000, 3, 3, 6, 6},    // EWRAM
      {0x0000, 0x03000000, 1, 1, 1, 1},    // IWRAM
      {0x0000, 0x04000000, 1, 1, 1, 1},    // I/O
      {0x0000, 0x05000000, 1, 1, 2, 2},    // palette
      {0x0000, 0x06000000, 1, 1, 2, 2},    // VRAM
      {0x0000, 0x07000000, 1, 1, 1, 1},    // OAM
      {0x0000, 0x00000000, 1, 1, 1, 1},    // BIOS
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.waitcnt << " " << c.addr);
    const auto t = TimingFromWaitcnt(c.waitcnt);
    EXPECT_EQ(t.Access(c.addr, false, false), c.n16);
    EXPECT_EQ(t.Access(c.addr, false, true), c.s16);
    EXPECT_EQ(t.Access(c.addr, true, false), c.n32);
    EXPECT_EQ(t.Access(c.addr, true, true), c.s32);
  }
  EXPECT_FALSE(TimingFromWaitcnt(0x0317).prefetch);
  EXPECT_TRUE(TimingFromWaitcnt(0x4317).prefetch);
}

// Under the flat time model no access costs anything, whatever WAITCNT says,
// and there is no prefetch buffer timing.
TEST(MemoryTiming, FlatModelAccessesAreFree) {
  for (const gba::u16 waitcnt : {0x0000, 0x4317, 0x7FFF}) {
    const gba::timing::MemoryTiming m = TimingFromWaitcnt(waitcnt, gba::timing::TimeModel::kFlat);
    EXPECT_EQ(m.model, gba::timing::TimeModel::kFlat);
    EXPECT_FALSE(m.prefetch);
    for (gba::u32 region = 0; region < gba::timing::kRegionCount; ++region) {
      for (const bool wide : {false, true}) {
        for (const bool sequential : {false, true}) {
          EXPECT_EQ(m.Access(region << 24, wide, sequential), 0u) << std::hex << waitcnt << " region " << region;
        }
      }
    }
  }
  EXPECT_EQ(TimingFromWaitcnt(0x4317).model, gba::timing::TimeModel::kHardware);
}

}  // namespace
