// CpuSet, CpuFastSet, BgAffineSet, ObjAffineSet and BitUnPack.
#include <gtest/gtest.h>

#include "tests/bios/bios_fixture.h"
#include "tests/bios/cpu_state.h"

namespace gba::test {
namespace {

constexpr u32 kSource = kEwram + 0x1000;
constexpr u32 kDest = kEwram + 0x8000;
constexpr u32 kFill = 1u << 24;
constexpr u32 kWords = 1u << 26;

constexpr u32 S32(s32 v) { return static_cast<u32>(v); }

class MemorySwiTest : public BiosTest {
 protected:
  void SetUp() override {
    for (u32 i = 0; i < 0x100; ++i) bus.Write8(kSource + i, i);
    Fill(kDest, 0x200, 0xEE);
  }
  // Calls the SWI and checks that no register changed.
  void Call(u32 swi, u32 r0, u32 r1, u32 r2, u32 r3 = 0) {
    SetRegs(r0, r1, r2, r3);
    const CpuState before = Capture(cpu);
    cpu.ExecSwi(swi);
    EXPECT_EQ(Capture(cpu), before);
  }
  // Bytes at kDest: `count` bytes as the source would give from `from`,
  // then 0xEE up to `total`.
  std::vector<u8> Copied(u32 from, u32 count, u32 total) {
    std::vector<u8> bytes(total, 0xEE);
    for (u32 i = 0; i < count; ++i) bytes[i] = static_cast<u8>(from + i);
    return bytes;
  }
};

// ---------------------------------------------------------------- CpuSet

struct SetCase {
  const char* name;
  u32 swi;
  u32 sourceOffset, destOffset;  // added to kSource / kDest
  u32 control;
  std::vector<u8> expected;  // the first bytes at kDest
};

class CpuSetTest : public MemorySwiTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(CpuSetTest, WritesExactlyTheUnits) {
  const SetCase& c = GetParam();
  Call(c.swi, kSource + c.sourceOffset, kDest + c.destOffset, c.control);
  EXPECT_EQ(Peek(kDest, static_cast<u32>(c.expected.size())), c.expected);
}

std::vector<u8> Bytes(std::initializer_list<int> values) { return {values.begin(), values.end()}; }
std::vector<u8> Repeat(std::vector<u8> unit, int times, int padding) {
  std::vector<u8> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  out.insert(out.end(), padding, 0xEE);
  return out;
}
std::vector<u8> Sequence(u8 from, int count, int padding) {
  std::vector<u8> out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<u8>(from + i));
  out.insert(out.end(), padding, 0xEE);
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Units, CpuSetTest,
    ::testing::Values(
        SetCase{"Copy16", 11, 0, 0, 3, Sequence(0, 6, 4)},
        // A halfword load from an odd address rotates; the store keeps the addressed byte.
        SetCase{"Copy16FromOddSourceStoresTheAddressedByte", 11, 5, 1, 2, Bytes({5, 0, 7, 0, 0xEE, 0xEE})},
        SetCase{"Fill16", 11, 2, 0, kFill | 3, Repeat({2, 3}, 3, 4)},
        SetCase{"Fill16CountZeroWritesNothing", 11, 0, 0, kFill, Repeat({}, 0, 8)},
        SetCase{"Copy16CountZeroWritesNothing", 11, 0, 0, 0, Repeat({}, 0, 8)},
        SetCase{"Copy32AlignsBothAddresses", 11, 7, 3, kWords | 2, Sequence(4, 8, 4)},
        SetCase{"Fill32", 11, 8, 0, kWords | kFill | 2, Repeat({8, 9, 10, 11}, 2, 4)},
        SetCase{"CountIsBits20To0", 11, 0, 0, 0x00E00001, Sequence(0, 2, 4)},
        SetCase{"FastSetCountOneMovesEightWords", 12, 0, 0, 1, Sequence(0, 32, 4)},
        SetCase{"FastSetCountNineMovesSixteenWords", 12, 0, 0, 9, Sequence(0, 64, 4)},
        SetCase{"FastSetCountZeroWritesNothing", 12, 0, 0, 0, Repeat({}, 0, 8)},
        SetCase{"FastSetFill", 12, 4, 0, kFill | 8, Repeat({4, 5, 6, 7}, 8, 4)},
        SetCase{"FastSetAlwaysWords", 12, 2, 2, 8, Sequence(0, 32, 4)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MemorySwiTest, CopyWrapsThroughTheWorkRamMirror) {
  // The last halfword of external work RAM, then its mirror at the start.
  Call(11, kSource, kEwram + 0x3FFFE, 2);
  EXPECT_EQ(bus.Read16(kEwram + 0x3FFFE), 0x0100u);
  EXPECT_EQ(bus.Read16(kEwram), 0x0302u);
}

// The firmware refuses to copy from its own area and the unused space after it.
TEST_F(MemorySwiTest, CopiesFromTheFirmwareAreaWriteNothing) {
  for (u32 source : {0x00000000u, 0x00003FF0u, 0x01000000u}) {
    Call(11, source, kDest, kWords | 4);
    Call(12, source, kDest, 8);
    EXPECT_EQ(bus.Read32(kDest), 0xEEEEEEEEu) << std::hex << source;
  }
}

TEST_F(MemorySwiTest, LargestCountFinishes) {
  // 2^21 - 1 words to the top of the address space: writes wrap to 0 and
  // land in the firmware area and unmapped space, which ignore them.
  Call(11, kSource, 0xFFFFFF00, kWords | kFill | 0x1FFFFF);
  Call(12, 0xFFFFFFF0, kDest, 0x1FFFFF);
  EXPECT_EQ(bus.Read32(kDest), bus.Read32(0xFFFFFFF0));  // copied from unmapped space: the open bus
}

// ---------------------------------------------------------------- affine

struct BgAffineEntry {
  s32 centreX, centreY;
  s16 displayX, displayY, scaleX, scaleY;
  u16 angle;
};

struct BgAffineCase {
  const char* name;
  BgAffineEntry in;
  s16 pa, pb, pc, pd;
  u32 startX, startY;
};

class BgAffineSetTest : public MemorySwiTest, public ::testing::WithParamInterface<BgAffineCase> {
 protected:
  void PutEntry(u32 addr, const BgAffineEntry& e) {
    bus.Write32(addr, static_cast<u32>(e.centreX));
    bus.Write32(addr + 4, static_cast<u32>(e.centreY));
    Poke16(addr + 8, {static_cast<u16>(e.displayX), static_cast<u16>(e.displayY), static_cast<u16>(e.scaleX),
                      static_cast<u16>(e.scaleY), e.angle, 0xBEEF});
  }
  void ExpectResult(u32 addr, const BgAffineCase& c) {
    EXPECT_EQ(bus.Read16(addr), static_cast<u16>(c.pa));
    EXPECT_EQ(bus.Read16(addr + 2), static_cast<u16>(c.pb));
    EXPECT_EQ(bus.Read16(addr + 4), static_cast<u16>(c.pc));
    EXPECT_EQ(bus.Read16(addr + 6), static_cast<u16>(c.pd));
    EXPECT_EQ(bus.Read32(addr + 8), c.startX);
    EXPECT_EQ(bus.Read32(addr + 12), c.startY);
  }
};

TEST_P(BgAffineSetTest, OneEntry) {
  const BgAffineCase& c = GetParam();
  PutEntry(kSource, c.in);
  Call(14, kSource, kDest, 1);
  ExpectResult(kDest, c);
  EXPECT_EQ(bus.Read16(kDest + 16), 0xEEEEu);
}

// Parameters from the firmware's table (sine x 0x4000 truncated toward
// zero, at (theta >> 8) * 2 pi / 256): (cos * sx) >> 14, (-(sin * sx)) >> 14,
// (sin * sy) >> 14, (cos * sy) >> 14, the shifts arithmetic; start = centre -
// (pa * dx + pb * dy), centre - (pc * dx + pd * dy).
INSTANTIATE_TEST_SUITE_P(
    Entries, BgAffineSetTest,
    ::testing::Values(
        BgAffineCase{"Identity", {0x4000, 0x2000, 120, 80, 0x100, 0x100, 0}, 0x100, 0, 0, 0x100,
                     S32(0x4000 - 0x100 * 120), S32(0x2000 - 0x100 * 80)},
        BgAffineCase{"QuarterTurn", {0, 0, 1, 2, 0x100, 0x100, 0x4000}, 0, -0x100, 0x100, 0, 0x200, S32(-0x100)},
        BgAffineCase{"OnlyTopEightAngleBitsCount", {0, 0, 1, 2, 0x100, 0x100, 0x40FF}, 0, -0x100, 0x100, 0, 0x200,
                     S32(-0x100)},
        // Sine and cosine 11585: 181.01 -> 181, -181.01 -> -182, 181.72 -> 181.
        BgAffineCase{"EighthTurnTruncates", {0x12345, -0x800, 120, -80, 0x100, 0x101, 0x2000}, 181, -182, 181, 181,
                     0x958D, 0xFFFFDBB8},
        // 192 x 11585 / 0x4000 = 135.76: 135, where rounding would give 136.
        BgAffineCase{"TableSineOf45Degrees", {0, 0, 0, 0, 192, 192, 0x2000}, 135, -136, 135, 135, 0, 0},
        BgAffineCase{"HalfTurnNegativeScale", {0, 0, 0, 0, -0x80, 0x200, 0x8000}, 0x80, 0, 0, -0x200, 0, 0},
        // Sine 6269, cosine 15136.
        BgAffineCase{"LargeScales", {0, 0, 0, 0, 0x7FFF, -0x8000, 0x1000}, 30271, -12538, -12538, -30272, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BgAffineSetTest, EntriesAdvanceTwentyAndSixteenBytes) {
  const BgAffineCase first{"", {0x4000, 0x2000, 120, 80, 0x100, 0x100, 0}, 0x100, 0, 0, 0x100, S32(0x4000 - 0x7800),
                           S32(0x2000 - 0x5000)};
  const BgAffineCase second{"", {0, 0, 1, 2, 0x100, 0x100, 0x4000}, 0, -0x100, 0x100, 0, 0x200, S32(-0x100)};
  PutEntry(kSource + 0x80, first.in);
  PutEntry(kSource + 0x80 + 20, second.in);
  Call(14, kSource + 0x80, kDest, 2);
  ExpectResult(kDest, first);
  ExpectResult(kDest + 16, second);
  EXPECT_EQ(bus.Read16(kDest + 32), 0xEEEEu);
}

TEST_F(MemorySwiTest, BgAffineSetCountZeroWritesNothing) {
  Call(14, kSource, kDest, 0);
  EXPECT_EQ(bus.Read32(kDest), 0xEEEEEEEEu);
}

TEST_F(MemorySwiTest, ObjAffineSetWritesAtTheStride) {
  // Entry: scale X, scale Y, angle, padding.
  Poke16(kSource, {0x100, 0x100, 0, 0, 0x100, 0x101, 0x2000, 0});
  Call(15, kSource, kDest, 2, 8);
  const u16 expected[] = {0x100, 0, 0, 0x100, 181, static_cast<u16>(-182), 181, 181};
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(bus.Read16(kDest + 8 * i), expected[i]) << "parameter " << i;
  // Nothing between the parameters or after the second entry.
  EXPECT_EQ(bus.Read16(kDest + 2), 0xEEEEu);
  EXPECT_EQ(bus.Read16(kDest + 6), 0xEEEEu);
  EXPECT_EQ(bus.Read16(kDest + 64), 0xEEEEu);
}

TEST_F(MemorySwiTest, ObjAffineSetStrideTwoIsPacked) {
  Poke16(kSource, {0x100, 0x100, 0x4000, 0});
  Call(15, kSource, kDest, 1, 2);
  EXPECT_EQ(Peek(kDest, 10), Bytes({0x00, 0x00, 0x00, 0xFF, 0x00, 0x01, 0x00, 0x00, 0xEE, 0xEE}));
}

TEST_F(MemorySwiTest, AffineSetsWithHugeCountsFinish) {
  Call(14, kSource, kDest, 0xFFFFFFFF);
  Call(15, kSource, kDest, 0xFFFFFFFF, 0x1234);
}

// ---------------------------------------------------------------- BitUnPack

struct UnpackCase {
  const char* name;
  std::vector<u8> source;
  u8 sourceWidth, destWidth;
  u32 offset;
  std::vector<u32> words;  // expected words at kDest; the next word stays 0xEEEEEEEE
};

class BitUnPackTest : public MemorySwiTest, public ::testing::WithParamInterface<UnpackCase> {};

TEST_P(BitUnPackTest, Words) {
  const UnpackCase& c = GetParam();
  constexpr u32 kInfo = kEwram + 0x3000;
  Poke(kSource, c.source);
  bus.Write16(kInfo, static_cast<u16>(c.source.size()));
  bus.Write8(kInfo + 2, c.sourceWidth);
  bus.Write8(kInfo + 3, c.destWidth);
  bus.Write32(kInfo + 4, c.offset);
  Call(16, kSource, kDest, kInfo);
  for (std::size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(bus.Read32(kDest + 4 * i), c.words[i]) << "word " << i;
  EXPECT_EQ(bus.Read32(kDest + 4 * c.words.size()), 0xEEEEEEEEu);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, BitUnPackTest,
    ::testing::Values(UnpackCase{"OneToFour", {0x81}, 1, 4, 0, {0x10000001}},
                      UnpackCase{"OneToFourTwoBytes", {0x81, 0xFF}, 1, 4, 0, {0x10000001, 0x11111111}},
                      UnpackCase{"OffsetOnlyOnNonZeroUnits", {0x81}, 1, 4, 5, {0x60000006}},
                      UnpackCase{"OffsetOnZeroUnitsToo", {0x81}, 1, 4, 0x80000005, {0x65555556}},
                      UnpackCase{"TwoToEight", {0xE4}, 2, 8, 0, {0x03020100}},
                      UnpackCase{"FourToEightPartialWordNotWritten", {0x21, 0x43, 0x65}, 4, 8, 0, {0x04030201}},
                      UnpackCase{"EightToSixteen", {0x12, 0x00, 0xFF, 0x01}, 8, 16, 0x10, {0x00000022, 0x0011010F}},
                      UnpackCase{"EightToThirtyTwo", {0x00, 0x7F}, 8, 32, 0x80000001, {0x00000001, 0x00000080}},
                      UnpackCase{"OneToOneIsACopy", {0x12, 0x34, 0x56, 0x78}, 1, 1, 0, {0x78563412}},
                      UnpackCase{"SourceWidthZero", {0xFF, 0xFF, 0xFF, 0xFF}, 0, 8, 0, {}},
                      UnpackCase{"DestWidthZero", {0xFF, 0xFF, 0xFF, 0xFF}, 8, 0, 0, {}},
                      UnpackCase{"LengthZero", {}, 1, 4, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gba::test
