// Interrupt entry through the handler pointer, the return sequence at 0x138
// and the interrupt-wait state machine driven by SWI 2, 4 and 5.
#include <gtest/gtest.h>

#include "tests/bios/bios_fixture.h"
#include "tests/bios/cpu_state.h"

namespace gba::test {
namespace {

constexpr u32 kHandlerPointer = 0x03007FFC;
constexpr u32 kCheckFlags = 0x03007FF8;
constexpr u32 kHandler = 0x03001000;
constexpr u32 kIe = 0x04000200;
constexpr u32 kIme = 0x04000208;
constexpr u32 kIrqStackTop = 0x03007FA0;
constexpr u32 kIrqFrame = kIrqStackTop - 24;
constexpr u32 kReturnAddress = 0x138;

class InterruptTest : public BiosTest {
 protected:
  void SetUp() override {
    for (u32 i = 0; i < 15; ++i) cpu.r[i] = 0x11110000 + i;
    cpu.r[13] = 0x03007E00;
    bus.Write32(kHandlerPointer, kHandler);
    bus.Write16(kIe, kIrqVBlank);
    bus.Write16(kIme, 1);
    bus.RaiseIrq(kIrqVBlank);
  }

  // What a handler may do: clobber the scratch registers, then return to
  // the address in LR (the dispatcher calls ReturnFromIrq there).
  void RunHandler(u16 checkFlagsToSet = 0) {
    ASSERT_EQ(cpu.r[15], kHandler);
    for (int reg : {0, 1, 2, 3, 12}) cpu.r[reg] = 0xDEAD0000 + reg;
    if (checkFlagsToSet) bus.Write16(kCheckFlags, bus.Read16(kCheckFlags) | checkFlagsToSet);
    bus.Write16(0x04000202, kIrqVBlank);  // acknowledge
    cpu.r[15] = cpu.r[14];
    ASSERT_EQ(cpu.r[15], kReturnAddress);
    cpu.ReturnFromIrq();
  }
};

struct EntryCase {
  const char* name;
  u32 cpsr;
  u32 pc;  // next instruction of the interrupted code
};

class InterruptEntryTest : public InterruptTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(InterruptEntryTest, EntersHandlerAndReturnRestoresEverything) {
  const EntryCase& c = GetParam();
  cpu.cpsr = c.cpsr;
  cpu.r[15] = c.pc;
  ASSERT_TRUE(bus.IrqPending());
  const CpuState before = Capture(cpu);

  ASSERT_TRUE(cpu.EnterIrq());

  EXPECT_EQ(cpu.cpsr & kModeMask, u32{kModeIrq});
  EXPECT_EQ(cpu.cpsr & kFlagI, kFlagI);
  EXPECT_EQ(cpu.cpsr & kFlagT, 0u);
  EXPECT_EQ(cpu.cpsr & (kFlagF | 0xF0000000), c.cpsr & (kFlagF | 0xF0000000));
  EXPECT_EQ(cpu.spsr[2], c.cpsr);
  EXPECT_EQ(cpu.r[13], kIrqFrame);
  EXPECT_EQ(cpu.r[0], 0x04000000u);
  EXPECT_EQ(cpu.r[14], kReturnAddress);
  EXPECT_EQ(cpu.r[15], kHandler);
  EXPECT_EQ(cpu.halted, 0);
  // The interrupted mode's stack pointer and link are banked away intact.
  EXPECT_EQ(cpu.r13Usr, 0x03007E00u);
  EXPECT_EQ(cpu.r14Usr, 0x1111000Eu);
  const u32 pushed[] = {0x11110000, 0x11110001, 0x11110002, 0x11110003, 0x1111000C, c.pc + 4};
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(bus.Read32(kIrqFrame + 4 * i), pushed[i]) << "slot " << i;

  RunHandler();
  EXPECT_EQ(Capture(cpu), AfterIrqRound(before));
  EXPECT_EQ(cpu.r13Irq, kIrqStackTop);
}

INSTANTIATE_TEST_SUITE_P(
    States, InterruptEntryTest,
    ::testing::Values(EntryCase{"ArmSystem", 0x6000001F, 0x08000200},
                      EntryCase{"ThumbSystem", 0xA000003F, 0x08000122},
                      EntryCase{"ThumbUserWithFiqMasked", 0x10000070, 0x0800ABCE},
                      EntryCase{"ArmInWorkRam", 0x0000001F, 0x03000404}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterruptTest, HandlerAddressLowBitsAreClearedForArmEntry) {
  bus.Write32(kHandlerPointer, kHandler | 3);
  cpu.cpsr = kModeSystem | kFlagT;
  ASSERT_TRUE(cpu.EnterIrq());
  EXPECT_EQ(cpu.r[15], kHandler);
  EXPECT_FALSE(cpu.IsThumb());
}

TEST_F(InterruptTest, MissingHandlerUndoesTheEntryAndReportsIt) {
  bus.Write32(kHandlerPointer, 0);
  cpu.cpsr = 0x2000003F;
  cpu.r[15] = 0x08000456;
  const CpuState expected = AfterIrqRound(Capture(cpu));

  EXPECT_FALSE(cpu.EnterIrq());
  EXPECT_EQ(Capture(cpu), expected);
  // The interrupt is still pending: the caller must run code before retrying.
  EXPECT_TRUE(bus.IrqPending());
}

TEST_F(InterruptTest, MissingHandlerWakesAHaltedCpu) {
  bus.Write32(kHandlerPointer, 0);
  cpu.ExecSwi(2);
  ASSERT_EQ(cpu.halted, 1);
  EXPECT_FALSE(cpu.EnterIrq());
  EXPECT_EQ(cpu.halted, 0);
}

TEST_F(InterruptTest, ReturnKeepsTheHandlersStackBalanced) {
  ASSERT_TRUE(cpu.EnterIrq());
  // A nested entry from the handler itself (I cleared by the game).
  cpu.cpsr &= ~kFlagI;
  cpu.r[15] = kHandler + 0x40;
  ASSERT_TRUE(cpu.EnterIrq());
  EXPECT_EQ(cpu.r[13], kIrqFrame - 24);
  RunHandler();
  EXPECT_EQ(cpu.r[15], kHandler + 0x40);
  EXPECT_EQ(cpu.r[13], kIrqFrame);
  EXPECT_EQ(cpu.cpsr & kModeMask, u32{kModeIrq});
}

// Reads of the firmware area give the last opcode the firmware fetched: one
// value after start-up, one while a handler runs, one after the return
// sequence and one after any firmware call (a finished wait included).
TEST_F(InterruptTest, FirmwareAreaReadsTheLastFirmwareOpcode) {
  constexpr u32 kAfterStartup = 0xE129F000, kInHandler = 0xE25EF004;
  constexpr u32 kAfterIrq = 0xE55EC002, kAfterSwi = 0xE3A02004;
  auto firmware = [&] { return bus.Read32(0x00000000); };
  EXPECT_EQ(firmware(), kAfterStartup);
  ASSERT_TRUE(cpu.EnterIrq());
  EXPECT_EQ(firmware(), kInHandler);
  EXPECT_EQ(bus.Read16(0x00000002), kInHandler >> 16);
  EXPECT_EQ(bus.Read8(0x00003FFD), (kInHandler >> 8) & 0xFF);
  RunHandler();
  EXPECT_EQ(firmware(), kAfterIrq);
  cpu.ExecSwi(8);  // Sqrt
  EXPECT_EQ(firmware(), kAfterSwi);
  cpu.ExecSwi(200);  // not a firmware function: still the common exit
  EXPECT_EQ(firmware(), kAfterSwi);

  cpu.ExecSwi(5);  // the wait's interrupts run inside the call...
  bus.RaiseIrq(kIrqVBlank);
  ASSERT_TRUE(cpu.EnterIrq());
  RunHandler();
  EXPECT_EQ(firmware(), kAfterIrq);
  bus.RaiseIrq(kIrqVBlank);
  ASSERT_TRUE(cpu.EnterIrq());
  RunHandler(0x0001);  // ...and the call returns when the wanted flag is set
  EXPECT_EQ(firmware(), kAfterSwi);

  bus.Reset();
  EXPECT_EQ(firmware(), kAfterStartup);
}

// ---------------------------------------------------------------- waits

struct WaitCase {
  const char* name;
  u32 swi;
  u32 r0, r1;
  u16 flagsBefore;
  bool waits;
  u16 flagsAfter;
  u16 mask;  // intrWaitMask when waiting
};

class WaitCallTest : public InterruptTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitCallTest, SetsStateAndCheckFlags) {
  const WaitCase& c = GetParam();
  bus.Write16(kIme, 0);
  bus.Write16(kCheckFlags, c.flagsBefore);
  SetRegs(c.r0, c.r1);

  cpu.ExecSwi(c.swi);

  EXPECT_EQ(cpu.halted, c.waits ? 1 : 0);
  EXPECT_EQ(cpu.intrWaitActive, c.waits ? 1 : 0);
  if (c.waits) {
    EXPECT_EQ(cpu.intrWaitMask, c.mask);
  }
  EXPECT_EQ(bus.Read16(kCheckFlags), c.flagsAfter);
  EXPECT_EQ(bus.Read16(kIme), 1u);
  EXPECT_EQ(cpu.r[0], c.r0);
  EXPECT_EQ(cpu.r[1], c.r1);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, WaitCallTest,
    ::testing::Values(
        WaitCase{"IntrWaitFlagAlreadySet", 4, 0, 0x0001, 0x0001, false, 0x0000, 0},
        WaitCase{"IntrWaitClearsOnlyWantedFlags", 4, 0, 0x0004, 0x0005, false, 0x0001, 0},
        WaitCase{"IntrWaitFlagNotSet", 4, 0, 0x0004, 0x0001, true, 0x0001, 0x0004},
        WaitCase{"IntrWaitDiscardsOldFlags", 4, 1, 0x0001, 0x0003, true, 0x0002, 0x0001},
        WaitCase{"IntrWaitDiscardNothingSet", 4, 1, 0x0008, 0x0000, true, 0x0000, 0x0008},
        WaitCase{"IntrWaitUsesLow16BitsOfR1", 4, 0, 0xFFFF0002, 0x0002, false, 0x0000, 0},
        WaitCase{"VBlankWaitFlagAlreadySet", 5, 0, 0, 0x0003, true, 0x0002, 0x0001},
        WaitCase{"VBlankWaitFlagNotSet", 5, 0, 0, 0x0000, true, 0x0000, 0x0001}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterruptTest, HaltOnlyHalts) {
  cpu.ExecSwi(2);
  EXPECT_EQ(cpu.halted, 1);
  EXPECT_EQ(cpu.intrWaitActive, 0);
  // Without a wait, the return sequence does not halt again.
  ASSERT_TRUE(cpu.EnterIrq());
  EXPECT_EQ(cpu.halted, 0);
  RunHandler();
  EXPECT_EQ(cpu.halted, 0);
}

TEST_F(InterruptTest, VBlankWaitContinuesUntilTheHandlerSetsTheFlag) {
  cpu.r[15] = 0x08000302;
  cpu.cpsr = kModeSystem | kFlagT;
  bus.Write16(0x04000202, kIrqVBlank);  // nothing pending yet
  bus.Write16(kCheckFlags, 0x0001);     // a stale flag does not satisfy the wait
  cpu.ExecSwi(5);
  ASSERT_EQ(cpu.halted, 1);
  ASSERT_EQ(cpu.intrWaitActive, 1);

  // An interrupt whose handler sets no flag: back to waiting.
  bus.RaiseIrq(kIrqVBlank);  // the dispatcher takes it once it reaches the CPU
  ASSERT_TRUE(cpu.EnterIrq());
  EXPECT_EQ(cpu.halted, 0);
  EXPECT_EQ(cpu.intrWaitActive, 1);
  RunHandler();
  EXPECT_EQ(cpu.halted, 1);
  EXPECT_EQ(cpu.intrWaitActive, 1);
  EXPECT_EQ(cpu.r[15], 0x08000302u);

  // The next one sets the VBlank flag (and another): the wait ends and only
  // the wanted flag is consumed.
  bus.RaiseIrq(kIrqVBlank);
  ASSERT_TRUE(cpu.EnterIrq());
  RunHandler(0x0003);
  EXPECT_EQ(cpu.halted, 0);
  EXPECT_EQ(cpu.intrWaitActive, 0);
  EXPECT_EQ(bus.Read16(kCheckFlags), 0x0002u);
  EXPECT_EQ(cpu.r[15], 0x08000302u);
  EXPECT_TRUE(cpu.IsThumb());
}

TEST_F(InterruptTest, IntrWaitIgnoresUnwantedFlags) {
  SetRegs(1, 0x0008);
  cpu.ExecSwi(4);
  ASSERT_TRUE(cpu.EnterIrq());
  RunHandler(0x0001);
  EXPECT_EQ(cpu.halted, 1);
  EXPECT_EQ(cpu.intrWaitActive, 1);
  EXPECT_EQ(bus.Read16(kCheckFlags), 0x0001u);
}

TEST_F(InterruptTest, MissingHandlerDuringAWaitLetsCodeRunOn) {
  cpu.ExecSwi(5);
  bus.Write32(kHandlerPointer, 0);
  EXPECT_FALSE(cpu.EnterIrq());
  // The return sequence found no flag and kept the wait, but the entry's
  // final wake-up leaves the CPU running so the machine cannot stall here.
  EXPECT_EQ(cpu.halted, 0);
  EXPECT_EQ(cpu.intrWaitActive, 1);
}

}  // namespace
}  // namespace gba::test
