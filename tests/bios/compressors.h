// Reference encoders for the firmware's compressed formats, written for the
// tests: each returns the complete stream, header first, ready to be placed
// in guest memory.
#pragma once

#include <vector>

#include "common/gba_types.h"

namespace gba::test {

// Type bytes of the header (bits 7-0).
constexpr u8 kTypeLz77 = 0x10;
constexpr u8 kTypeHuffman = 0x20;
constexpr u8 kTypeRunLength = 0x30;
constexpr u8 kTypeDiff8 = 0x81;
constexpr u8 kTypeDiff16 = 0x82;

std::vector<u8> Header(u8 type, u32 size);

// Greedy LZ77: longest match of 3-18 bytes within the last 4096.
std::vector<u8> CompressLz77(const std::vector<u8>& data);
// Runs of 3-130 equal bytes; literal blocks of 1-128 bytes.
std::vector<u8> CompressRunLength(const std::vector<u8>& data);
// Huffman with 4- or 8-bit symbols (4-bit: low nibble first); the last word
// is padded with the code of the first symbol.
std::vector<u8> CompressHuffman(const std::vector<u8>& data, u32 symbolWidth);
// Differences of consecutive bytes / little-endian halfwords.
std::vector<u8> FilterDiff8(const std::vector<u8>& data);
std::vector<u8> FilterDiff16(const std::vector<u8>& data);

}  // namespace gba::test
