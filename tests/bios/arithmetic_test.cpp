// Div, DivArm, Sqrt, ArcTan, ArcTan2 and MidiKey2Freq through ExecSwi.
// Expected values were worked out separately (by hand, or with a plain
// double-precision formula outside the code under test); those of ArcTan and
// ArcTan2 are the firmware's own, as measured on hardware by the public
// hardware test suite.
#include <gtest/gtest.h>

#include "tests/bios/bios_fixture.h"

namespace gba::test {
namespace {

constexpr u32 S(s32 v) { return static_cast<u32>(v); }

struct DivCase {
  s32 numerator, denominator;
  u32 quotient, remainder, absQuotient;
};

constexpr DivCase kDivCases[] = {
    {7, -2, S(-3), 1, 3},
    {-7, 2, S(-3), S(-1), 3},
    {-7, -2, 3, S(-1), 3},
    {100, 7, 14, 2, 14},
    {-8, -3, 2, S(-2), 2},
    {6, 3, 2, 0, 2},
    {0, 5, 0, 0, 0},
    {-7, 0, S(-1), S(-7), 1},
    {7, 0, 1, 7, 1},
    {0, 0, 1, 0, 1},
    {INT32_MIN, -1, 0x80000000, 0, 0x80000000},
    {INT32_MIN, 1, 0x80000000, 0, 0x80000000},
    {INT32_MIN, 0, S(-1), 0x80000000, 1},
    {INT32_MAX, -1, S(-INT32_MAX), 0, INT32_MAX},
};

class DivTest : public BiosTest, public ::testing::WithParamInterface<DivCase> {};

TEST_P(DivTest, Div) {
  const DivCase& c = GetParam();
  SetRegs(S(c.numerator), S(c.denominator), 0x22222222, 0x33333333);
  cpu.r[4] = 0x44444444;
  cpu.ExecSwi(6);
  EXPECT_EQ(cpu.r[0], c.quotient);
  EXPECT_EQ(cpu.r[1], c.remainder);
  EXPECT_EQ(cpu.r[2], 0x22222222u);
  EXPECT_EQ(cpu.r[3], c.absQuotient);
  EXPECT_EQ(cpu.r[4], 0x44444444u);
}

TEST_P(DivTest, DivArmSwapsTheOperands) {
  const DivCase& c = GetParam();
  SetRegs(S(c.denominator), S(c.numerator), 0x22222222, 0x33333333);
  cpu.ExecSwi(7);
  EXPECT_EQ(cpu.r[0], c.quotient);
  // On a zero denominator r1 is untouched, which is the numerator again.
  EXPECT_EQ(cpu.r[1], c.remainder);
  EXPECT_EQ(cpu.r[2], 0x22222222u);
  EXPECT_EQ(cpu.r[3], c.absQuotient);
}

INSTANTIATE_TEST_SUITE_P(Cases, DivTest, ::testing::ValuesIn(kDivCases));

// A single-argument function of r0: SWI number, input, expected r0.
struct UnaryCase {
  const char* name;
  u32 swi;
  u32 input;
  u32 expected;
};

class UnaryTest : public BiosTest, public ::testing::WithParamInterface<UnaryCase> {};

TEST_P(UnaryTest, Result) {
  const UnaryCase& c = GetParam();
  SetRegs(c.input, 0x11111111, 0x22222222, 0x33333333);
  cpu.ExecSwi(c.swi);
  EXPECT_EQ(cpu.r[0], c.expected);
  EXPECT_EQ(cpu.r[1], 0x11111111u);
  EXPECT_EQ(cpu.r[3], 0x33333333u);
}

INSTANTIATE_TEST_SUITE_P(
    Functions, UnaryTest,
    ::testing::Values(UnaryCase{"Sqrt0", 8, 0, 0}, UnaryCase{"Sqrt1", 8, 1, 1}, UnaryCase{"Sqrt2", 8, 2, 1},
                      UnaryCase{"Sqrt15", 8, 15, 3}, UnaryCase{"Sqrt16", 8, 16, 4},
                      UnaryCase{"SqrtBelowSquare", 8, 0xFFFE0000, 65534},
                      UnaryCase{"SqrtSquare", 8, 0xFFFE0001, 65535}, UnaryCase{"SqrtMax", 8, 0xFFFFFFFF, 65535}),
    [](const auto& info) { return std::string(info.param.name); });

// ArcTan: r0 the angle, r1 the negated square of the tangent, r3 the series;
// all 32 bits of r0 take part, products wrap and shifts keep the sign.
struct ArcTanCase {
  u32 tangent;
  u32 angle, square, series;
};

class ArcTanTest : public BiosTest, public ::testing::WithParamInterface<ArcTanCase> {};

TEST_P(ArcTanTest, FirmwareResults) {
  const ArcTanCase& c = GetParam();
  SetRegs(c.tangent, 0x11111111, 0x22222222, 0x33333333);
  cpu.ExecSwi(9);
  EXPECT_EQ(cpu.r[0], c.angle);
  EXPECT_EQ(cpu.r[1], c.square);
  EXPECT_EQ(cpu.r[2], 0x22222222u);
  EXPECT_EQ(cpu.r[3], c.series);
}

INSTANTIATE_TEST_SUITE_P(Tangents, ArcTanTest,
                         ::testing::Values(ArcTanCase{0, 0, 0, 0xA2F9}, ArcTanCase{1, 0, 0, 0xA2F9},
                                           ArcTanCase{0x3FFF, 0x1FFF, 0xFFFFC002, 0x8001},
                                           ArcTanCase{0x4000, 0x2000, 0xFFFFC000, 0x8000},
                                           ArcTanCase{0x8000, 0x16A2, 0xFFFF0000, 0x22D45},
                                           ArcTanCase{0xC000, 0xFFFFC360, 0x0001C000, 0x10480},
                                           ArcTanCase{0xFFFF, 0xFFFFA2FE, 8, 0xA2FF},
                                           ArcTanCase{0xFFFF0000, 0x5D07, 0, 0xA2F9},
                                           ArcTanCase{0xFFFF4001, 0xFFFFE09B, 0x0001C006, 0x17F33},
                                           ArcTanCase{0xFFFFC000, 0xFFFFE000, 0xFFFFC000, 0x8000},
                                           ArcTanCase{0xFFFFFFFF, 0xFFFFFFFF, 0, 0xA2F9}));

// ArcTan2: r0 the angle; r1 as the inner ArcTan leaves it (as given on an
// axis); r3 always 0x170.
struct ArcTan2Case {
  s32 x, y;
  u32 angle, r1;
};

class ArcTan2Test : public BiosTest, public ::testing::WithParamInterface<ArcTan2Case> {};

TEST_P(ArcTan2Test, AngleOfThePoint) {
  const ArcTan2Case& c = GetParam();
  SetRegs(S(c.x), S(c.y), 0x22222222, 0x33333333);
  cpu.ExecSwi(10);
  EXPECT_EQ(cpu.r[0], c.angle);
  EXPECT_EQ(cpu.r[1], c.r1);
  EXPECT_EQ(cpu.r[2], 0x22222222u);
  EXPECT_EQ(cpu.r[3], 0x170u);
}

INSTANTIATE_TEST_SUITE_P(Points, ArcTan2Test,
                         ::testing::Values(ArcTan2Case{0, 0, 0, 0}, ArcTan2Case{0x7FFF, 0, 0, 0},
                                           ArcTan2Case{-0x10000, 0, 0x8000, 0}, ArcTan2Case{0, 1, 0x4000, 1},
                                           ArcTan2Case{0, -0x10000, 0xC000, 0xFFFF0000},
                                           ArcTan2Case{1, 1, 0x2000, 0xFFFFC000},
                                           ArcTan2Case{-0x4000, 1, 0x7FFF, 0},
                                           ArcTan2Case{-1, 1, 0x6000, 0xFFFFC000},
                                           ArcTan2Case{0x8000, 0x4000, 0x12E4, 0xFFFFF000},
                                           ArcTan2Case{0x4000, 0x8000, 0x2D1C, 0xFFFFF000},
                                           ArcTan2Case{-0x10000, 0xC000, 0x65C8, 0xFFFFDC00},
                                           ArcTan2Case{0x4000, -0x10000, 0xC9FC, 0xFFFFFC00},
                                           ArcTan2Case{0xFFFF, -0x10000, 0xE000, 0xFFFFC002},
                                           ArcTan2Case{-0xFFFF, -0x10000, 0xA001, 0xFFFFC002},
                                           ArcTan2Case{-0x4000, -0x10000, 0xB605, 0xFFFFFC00}));

struct MidiCase {
  u32 rate;
  u32 key, fine;
  u32 expected;
};

class MidiKey2FreqTest : public BiosTest, public ::testing::WithParamInterface<MidiCase> {};

TEST_P(MidiKey2FreqTest, RateForKey) {
  const MidiCase& c = GetParam();
  constexpr u32 kWave = kEwram + 0x100;
  bus.Write32(kWave, 0xFFFFFFFF);
  bus.Write32(kWave + 4, c.rate);
  SetRegs(kWave, c.key, c.fine, 0x33333333);
  cpu.ExecSwi(31);
  EXPECT_EQ(cpu.r[0], c.expected);
  EXPECT_EQ(cpu.r[1], c.key);
  EXPECT_EQ(cpu.r[2], c.fine);
}

// rate / 2^((180 - key - fine / 256) / 12), truncated.
INSTANTIATE_TEST_SUITE_P(Keys, MidiKey2FreqTest,
                         ::testing::Values(MidiCase{0x10000, 180, 0, 0x10000}, MidiCase{0x10000, 168, 0, 0x8000},
                                           MidiCase{0x10000, 192, 0, 0x20000},
                                           MidiCase{44100 * 1024, 60, 0, 44100},
                                           MidiCase{13379 * 1024, 69, 128, 23160}, MidiCase{8000, 174, 64, 5739},
                                           MidiCase{0xFFFFFFFF, 0, 0, 131071},
                                           // Only the low bytes of key and fine adjust count.
                                           MidiCase{0x10000, 0x1B4, 0x300, 0x10000},
                                           // Results beyond 32 bits keep their low 32 bits.
                                           MidiCase{0xFFFFFFFF, 255, 255, 2648943643u}));

}  // namespace
}  // namespace gba::test
