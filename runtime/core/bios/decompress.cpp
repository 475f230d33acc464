// Firmware decompressors: LZ77, Huffman, run length and the differential
// filters. Each stream starts with a 32-bit header (bits 7-0 type, bits
// 31-8 decompressed size); the size alone bounds the work, because every
// step of every loop produces output or ends the call.
#include <algorithm>
#include <array>

#include "runtime/core/bios/bios_functions.h"
#include "runtime/hw/bus/gba_bus.h"

namespace gba::bios {
namespace {

constexpr u32 kHeaderSize = 4;
// Headers below these produce nothing (a decompressed size of 0, or of 1
// for the 16-bit filter, which writes halfwords).
constexpr u32 kMinHeader = 0x100;
constexpr u32 kMinHeaderDiff16 = 0x200;

u32 DecompressedSize(u32 header) { return header >> 8; }

// Writes decompressed bytes in order: one Write8 each, or pairs combined
// into one Write16 (first byte low) for VRAM. An unpaired last byte is never
// written.
class OutputSink {
 public:
  OutputSink(GbaBus& bus, u32 dest, OutputWidth width) : bus_(bus), dest_(dest), width_(width) {}

  void Put(u8 byte) {
    if (width_ == OutputWidth::kByte) {
      bus_.Write8(dest_ + written_, byte);
    } else if (written_ & 1) {
      bus_.Write16(dest_ + written_ - 1, low_ | u32{byte} << 8);
    } else {
      low_ = byte;
    }
    ++written_;
  }

  u32 Written() const { return written_; }

 private:
  GbaBus& bus_;
  u32 dest_;
  OutputWidth width_;
  u32 written_ = 0;
  u8 low_ = 0;
};

// Sequential byte reads from the compressed stream.
class InputStream {
 public:
  InputStream(GbaBus& bus, u32 addr) : bus_(bus), addr_(addr) {}
  u8 Next() { return static_cast<u8>(bus_.Read8(addr_++)); }

 private:
  GbaBus& bus_;
  u32 addr_;
};

// The last 4096 output bytes, the furthest an LZ77 reference can reach.
class Lz77Window {
 public:
  static constexpr u32 kSize = 0x1000;

  void Push(u8 byte) { bytes_[produced_++ & (kSize - 1)] = byte; }
  // distance is 1..kSize; reaching before the start of the output gives 0.
  u8 Back(u32 distance) const {
    return distance > produced_ ? 0 : bytes_[(produced_ - distance) & (kSize - 1)];
  }

 private:
  std::array<u8, kSize> bytes_{};
  u32 produced_ = 0;
};

// Huffman bit stream: 32-bit words, most significant bit first.
class BitStream {
 public:
  BitStream(GbaBus& bus, u32 addr) : bus_(bus), addr_(addr) {}

  u32 Next() {
    if (bitsLeft_ == 0) {
      word_ = bus_.Read32(addr_);
      addr_ += 4;
      bitsLeft_ = 32;
    }
    --bitsLeft_;
    return (word_ >> bitsLeft_) & 1;
  }

 private:
  GbaBus& bus_;
  u32 addr_;
  u32 word_ = 0;
  u32 bitsLeft_ = 0;
};

// Huffman node byte: bits 5-0 offset to the pair of children, bit 7 child 0
// is a symbol, bit 6 child 1 is a symbol.
constexpr u32 kNodeOffsetMask = 0x3F;
constexpr u32 kNodeLeaf0 = 0x80;
constexpr u32 kNodeLeaf1 = 0x40;

// The children of the node at addr are the pair at (addr AND NOT 1) +
// 2 * offset + 2: child 0 at the even address, child 1 after it.
u32 ChildAddress(u32 node, u32 nodeValue, u32 bit) {
  return (node & ~1u) + 2 * (nodeValue & kNodeOffsetMask) + 2 + bit;
}

// Walks from the root, one stream bit per step, to the next symbol. Returns
// false for a walk longer than any tree in the table allows.
bool DecodeSymbol(GbaBus& bus, u32 root, BitStream& bits, u32& symbol) {
  u32 node = root;
  for (u32 step = 0; step < kMaxHuffmanCodeLength; ++step) {
    const u32 nodeValue = bus.Read8(node);
    const u32 bit = bits.Next();
    const u32 child = ChildAddress(node, nodeValue, bit);
    if (nodeValue & (bit ? kNodeLeaf1 : kNodeLeaf0)) {
      symbol = bus.Read8(child);
      return true;
    }
    node = child;
  }
  return false;
}

}  // namespace

void Lz77UnComp(GbaBus& bus, u32 source, u32 dest, OutputWidth width) {
  const u32 header = bus.Read32(source);
  if (header < kMinHeader) return;
  const u32 size = DecompressedSize(header);
  InputStream in(bus, source + kHeaderSize);
  OutputSink out(bus, dest, width);
  Lz77Window window;
  auto emit = [&](u8 byte) {
    window.Push(byte);
    out.Put(byte);
  };

  while (out.Written() < size) {
    const u32 flags = in.Next();
    for (int bit = 7; bit >= 0 && out.Written() < size; --bit) {
      if (((flags >> bit) & 1) == 0) {
        emit(in.Next());
        continue;
      }
      const u32 b1 = in.Next(), b2 = in.Next();
      const u32 length = (b1 >> 4) + 3;
      const u32 distance = (((b1 & 0xF) << 8) | b2) + 1;
      for (u32 i = 0; i < length && out.Written() < size; ++i) emit(window.Back(distance));
    }
  }
}

void RlUnComp(GbaBus& bus, u32 source, u32 dest, OutputWidth width) {
  const u32 header = bus.Read32(source);
  if (header < kMinHeader) return;
  const u32 size = DecompressedSize(header);
  InputStream in(bus, source + kHeaderSize);
  OutputSink out(bus, dest, width);

  while (out.Written() < size) {
    const u32 flag = in.Next();
    const bool repeat = (flag & 0x80) != 0;
    const u32 length = std::min((flag & 0x7F) + (repeat ? 3 : 1), size - out.Written());
    if (repeat) {
      const u8 byte = in.Next();
      for (u32 i = 0; i < length; ++i) out.Put(byte);
    } else {
      for (u32 i = 0; i < length; ++i) out.Put(in.Next());
    }
  }
}

void Diff8bitUnFilter(GbaBus& bus, u32 source, u32 dest, OutputWidth width) {
  const u32 header = bus.Read32(source);
  if (header < kMinHeader) return;
  const u32 size = DecompressedSize(header);
  InputStream in(bus, source + kHeaderSize);
  OutputSink out(bus, dest, width);
  u8 sum = 0;
  for (u32 i = 0; i < size; ++i) {
    sum = static_cast<u8>(sum + in.Next());
    out.Put(sum);
  }
}

void Diff16bitUnFilter(GbaBus& bus, u32 source, u32 dest) {
  const u32 header = bus.Read32(source);
  if (header < kMinHeaderDiff16) return;
  const u32 count = DecompressedSize(header) / 2;
  u16 sum = 0;
  for (u32 i = 0; i < count; ++i) {
    sum = static_cast<u16>(sum + bus.Read16(source + kHeaderSize + 2 * i));
    bus.Write16(dest + 2 * i, sum);
  }
}

void HuffUnComp(GbaBus& bus, u32 source, u32 dest) {
  const u32 header = bus.Read32(source);
  if (header < kMinHeader) return;
  // The symbol width is 4 or 8 in real data; 0 could never fill a word.
  const u32 symbolWidth = header & 0xF;
  if (symbolWidth == 0) return;
  const u32 symbolMask = symbolWidth >= 8 ? 0xFF : (1u << symbolWidth) - 1;

  const u32 treeSize = bus.Read8(source + 4);
  const u32 root = source + 5;
  BitStream bits(bus, source + 4 + 2 * (treeSize + 1));

  // Every word written takes at most 32 symbols of at most
  // kMaxHuffmanCodeLength steps each, and the size allows at most 2^22 words.
  u32 remaining = DecompressedSize(header);
  u32 accumulator = 0;
  u32 position = 0;
  while (remaining > 0) {
    u32 symbol = 0;
    if (!DecodeSymbol(bus, root, bits, symbol)) return;
    accumulator |= (symbol & symbolMask) << position;
    position += symbolWidth;
    if (position >= 32) {
      bus.Write32(dest, accumulator);
      dest += 4;
      remaining -= std::min(remaining, 4u);
      accumulator = 0;
      position = 0;
    }
  }
}

}  // namespace gba::bios
