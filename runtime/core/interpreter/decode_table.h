// The interpreters' decode tables: rows in match order, the first matching
// row decides. Scanning every row for every instruction is slow, so each
// table also keeps, for every value of a few index bits that most rows
// decide on, the first row that can match an opcode with those bits. The
// rows before it disagree with the opcode on the index bits, so a scan that
// starts there ends at the same row as a scan from the top.
#pragma once

#include <array>
#include <bit>
#include <cstddef>

#include "common/gba_types.h"

namespace gba {

class GbaCpu;

struct DecodeRow {
  u32 mask;
  u32 value;
  bool (*extra)(u32 op);  // further condition, or nullptr
  void (*exec)(GbaCpu& cpu, u32 op);

  constexpr bool Matches(u32 op) const { return (op & mask) == value && (extra == nullptr || extra(op)); }
};

// `kIndexBits` names the opcode bits that form the index, and `IndexOf(op)`
// gathers them, in order, into a number below 2 to the power of their count
// (checked when the table is built). The last row must match every opcode.
template <std::size_t kRows, u32 kIndexBits, u32 (*IndexOf)(u32)>
class DecodeTable {
 public:
  static constexpr std::size_t kIndexCount = std::size_t{1} << std::popcount(kIndexBits);
  static_assert(kRows <= 256, "row numbers are kept in bytes");

  constexpr explicit DecodeTable(const std::array<DecodeRow, kRows>& rows) : rows_(rows), first_() {
    for (std::size_t index = 0; index < kIndexCount; ++index) {
      const u32 op = OpcodeOf(static_cast<u32>(index));
      if (IndexOf(op) != index) throw "IndexOf does not gather the index bits";
      std::size_t row = 0;
      while ((op & rows_[row].mask & kIndexBits) != (rows_[row].value & kIndexBits)) ++row;
      first_[index] = static_cast<u8>(row);
    }
  }

  constexpr const DecodeRow& Find(u32 op) const {
    std::size_t row = first_[IndexOf(op)];
    while (!rows_[row].Matches(op)) ++row;
    return rows_[row];
  }

 private:
  // An opcode with the index's bits spread over kIndexBits, the others zero.
  static constexpr u32 OpcodeOf(u32 index) {
    u32 op = 0;
    for (u32 bit = 1; bit != 0; bit <<= 1) {
      if (!(kIndexBits & bit)) continue;
      if (index & 1) op |= bit;
      index >>= 1;
    }
    return op;
  }

  std::array<DecodeRow, kRows> rows_;
  std::array<u8, kIndexCount> first_;
};

}  // namespace gba
