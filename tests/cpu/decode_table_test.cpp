// A decode table finds the same row as a scan of every row from the top, for
// rows that decide on bits inside and outside the index and on extra tests.
#include <gtest/gtest.h>

#include <array>

#include "runtime/core/interpreter/decode_table.h"

namespace {

using gba::DecodeRow;
using gba::u32;

void Exec(gba::GbaCpu&, u32) {}
bool LowBitSet(u32 op) { return (op & 1) != 0; }

// Index: bits 15-12 of a 16-bit opcode.
constexpr u32 IndexOf(u32 op) { return op >> 12; }

constexpr auto kRows = std::to_array<DecodeRow>({
    {0xFFFF, 0x1234, nullptr, Exec},    // decided on bits beyond the index
    {0xF000, 0x1000, LowBitSet, Exec},  // an extra test
    {0xC000, 0x0000, nullptr, Exec},    // fewer bits than the index
    {0xF00F, 0x4001, nullptr, Exec},
    {0x8000, 0x8000, LowBitSet, Exec},
    {0x0000, 0x0000, nullptr, Exec},
});  // no two rows alike, so a row is known by its fields

constexpr gba::DecodeTable<kRows.size(), 0xF000, IndexOf> kTable(kRows);

TEST(DecodeTableTest, FindsTheFirstMatchingRowForEveryOpcode) {
  for (u32 op = 0; op <= 0xFFFF; ++op) {
    std::size_t expected = 0;
    while (!kRows[expected].Matches(op)) ++expected;
    const DecodeRow& found = kTable.Find(op);
    ASSERT_EQ(found.mask, kRows[expected].mask) << std::hex << op;
    ASSERT_EQ(found.value, kRows[expected].value) << std::hex << op;
    ASSERT_EQ(found.extra, kRows[expected].extra) << std::hex << op;
  }
}

}  // namespace
