// LZ77, Huffman, run-length and differential decompression: round trips of
// data packed by the test encoders, hand-built streams for the edge rules,
// and malformed or huge inputs that must still finish.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/bios/bios_fixture.h"
#include "tests/bios/compressors.h"
#include "tests/bios/cpu_state.h"

namespace gba::test {
namespace {

constexpr u32 kSource = kEwram + 0x100;
constexpr u32 kEwramDest = kEwram + 0x20000;
constexpr u32 kVramDest = kVram + 0x4000;
constexpr u8 kUntouched = 0xEE;
constexpr u32 kSlack = 8;  // bytes after the output that must stay untouched

enum Swi : u32 {
  kLz77Wram = 17,
  kLz77Vram = 18,
  kHuff = 19,
  kRlWram = 20,
  kRlVram = 21,
  kDiff8Wram = 22,
  kDiff8Vram = 23,
  kDiff16 = 24,
};

// How many leading output bytes a call writes for a decompressed size.
enum class Output { kBytes, kHalfwords, kWords };

u32 WrittenBytes(Output output, u32 size) {
  switch (output) {
    case Output::kBytes: return size;
    case Output::kHalfwords: return size & ~1u;
    case Output::kWords: return (size + 3) & ~3u;
  }
  return 0;
}

class DecompressTest : public BiosTest {
 protected:
  void SetUp() override {
    Fill(kEwramDest, 0x2000, kUntouched);
    Fill(kVramDest, 0x2000, kUntouched);
  }

  // Places the stream at kSource, calls the SWI and checks that no register
  // changed; returns what the destination holds, slack included.
  std::vector<u8> Run(u32 swi, const std::vector<u8>& stream, u32 dest, u32 outputBytes) {
    Poke(kSource, stream);
    SetRegs(kSource, dest, 0x22222222, 0x33333333);
    const CpuState before = Capture(cpu);
    cpu.ExecSwi(swi);
    EXPECT_EQ(Capture(cpu), before);
    return Peek(dest, outputBytes + kSlack);
  }
};

// Deterministic test data over a 12-symbol alphabet, with runs and repeated
// phrases so every format has something to find.
std::vector<u8> SampleData(u32 size) {
  std::vector<u8> data;
  u32 state = 12345;
  auto next = [&] {
    state = state * 1103515245 + 12345;
    return (state >> 16) & 0x7FFF;
  };
  while (data.size() < size) {
    switch (next() % 4) {
      case 0: data.insert(data.end(), 3 + next() % 40, static_cast<u8>(0x40 + next() % 12)); break;
      case 1:
        if (data.size() > 20) {
          const std::size_t from = data.size() - 1 - next() % std::min<std::size_t>(data.size() - 1, 4095);
          const std::size_t length = 3 + next() % 20;
          for (std::size_t i = 0; i < length; ++i) data.push_back(data[from + i]);
        }
        break;
      default: data.push_back(static_cast<u8>(0x40 + next() % 12)); break;
    }
  }
  data.resize(size);
  return data;
}

// ---------------------------------------------------------------- round trips

struct Codec {
  const char* name;
  u32 swi;
  std::vector<u8> (*encode)(const std::vector<u8>&);
  u32 dest;
  Output output;
};

std::vector<u8> Huffman8(const std::vector<u8>& d) { return CompressHuffman(d, 8); }
std::vector<u8> Huffman4(const std::vector<u8>& d) { return CompressHuffman(d, 4); }

const Codec kCodecs[] = {
    {"Lz77Wram", kLz77Wram, CompressLz77, kEwramDest, Output::kBytes},
    {"Lz77Vram", kLz77Vram, CompressLz77, kVramDest, Output::kHalfwords},
    {"Lz77VramIntoWorkRam", kLz77Vram, CompressLz77, kEwramDest, Output::kHalfwords},
    {"Huffman8", kHuff, Huffman8, kEwramDest, Output::kWords},
    {"Huffman4", kHuff, Huffman4, kEwramDest, Output::kWords},
    {"Huffman8Vram", kHuff, Huffman8, kVramDest, Output::kWords},
    {"RlWram", kRlWram, CompressRunLength, kEwramDest, Output::kBytes},
    {"RlVram", kRlVram, CompressRunLength, kVramDest, Output::kHalfwords},
    {"Diff8Wram", kDiff8Wram, FilterDiff8, kEwramDest, Output::kBytes},
    {"Diff8Vram", kDiff8Vram, FilterDiff8, kVramDest, Output::kHalfwords},
    {"Diff16", kDiff16, FilterDiff16, kEwramDest, Output::kHalfwords},
    {"Diff16Vram", kDiff16, FilterDiff16, kVramDest, Output::kHalfwords},
};

constexpr u32 kSizes[] = {1, 2, 3, 4, 5, 17, 1000, 1001, 5000, 5003};

class RoundTripTest : public DecompressTest, public ::testing::WithParamInterface<std::tuple<Codec, u32>> {};

TEST_P(RoundTripTest, RestoresTheData) {
  const auto& [codec, size] = GetParam();
  const std::vector<u8> data = SampleData(size);
  const std::vector<u8> stream = codec.encode(data);
  ASSERT_FALSE(stream.empty());
  const u32 written = WrittenBytes(codec.output, size);

  const std::vector<u8> out = Run(codec.swi, stream, codec.dest, written);

  const u32 exact = std::min(size, written);  // Huffman pads the last word
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + exact, out.begin())) << "output differs";
  // An odd last byte of a halfword output stays as it was, and so does
  // everything after the output.
  EXPECT_TRUE(std::all_of(out.begin() + written, out.end(), [](u8 b) { return b == kUntouched; }));
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTripTest, ::testing::Combine(::testing::ValuesIn(kCodecs), ::testing::ValuesIn(kSizes)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------- hand-built streams

std::vector<u8> Stream(u32 header, std::initializer_list<int> body) {
  std::vector<u8> out(4 + body.size());
  for (int i = 0; i < 4; ++i) out[i] = static_cast<u8>(header >> (8 * i));
  std::transform(body.begin(), body.end(), out.begin() + 4, [](int v) { return static_cast<u8>(v); });
  return out;
}

constexpr u32 Lz(u32 size) { return size << 8 | 0x10; }
constexpr u32 Rl(u32 size) { return size << 8 | 0x30; }
constexpr u32 D8(u32 size) { return size << 8 | 0x81; }
constexpr u32 D16(u32 size) { return size << 8 | 0x82; }
constexpr u32 Hf(u32 size, u32 width) { return size << 8 | 0x20 | width; }
constexpr int E = kUntouched;

struct StreamCase {
  const char* name;
  u32 swi;
  std::vector<u8> stream;
  bool vram;
  std::vector<u8> expected;  // leading destination bytes
};

class StreamTest : public DecompressTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamTest, Output) {
  const StreamCase& c = GetParam();
  const std::vector<u8> out = Run(c.swi, c.stream, c.vram ? kVramDest : kEwramDest, static_cast<u32>(c.expected.size()));
  EXPECT_EQ(std::vector<u8>(out.begin(), out.begin() + c.expected.size()), c.expected);
}

std::vector<u8> Bytes(std::initializer_list<int> values) { return {values.begin(), values.end()}; }

INSTANTIATE_TEST_SUITE_P(
    Rules, StreamTest,
    ::testing::Values(
        // LZ77 reference: b1 = (length - 3) << 4 | (distance - 1) >> 8, b2 = (distance - 1) & 0xFF.
        StreamCase{"Lz77OverlappingCopy", kLz77Wram, Stream(Lz(5), {0x40, 'A', 0x10, 0x00}), false,
                   Bytes({'A', 'A', 'A', 'A', 'A', E})},
        // Distance 2 after one byte: each copied byte whose source lies before
        // the output gives 0, the others come from the output so far.
        StreamCase{"Lz77ReferenceBeforeStartGivesZeroBytes", kLz77Wram,
                   Stream(Lz(5), {0x40, 'A', 0x00, 0x01, 'B'}), false, Bytes({'A', 0, 'A', 0, 'B', E})},
        StreamCase{"Lz77ReferenceFarBeforeStart", kLz77Wram, Stream(Lz(5), {0x40, 'A', 0x0F, 0xFF, 'B'}), false,
                   Bytes({'A', 0, 0, 0, 'B', E})},
        StreamCase{"Lz77ReferenceAtStartOfOutput", kLz77Wram, Stream(Lz(4), {0x80, 0x00, 0x00, 'B'}), false,
                   Bytes({0, 0, 0, 'B', E})},
        StreamCase{"Lz77CopyCutBySize", kLz77Wram, Stream(Lz(3), {0x40, 'A', 0xF0, 0x00}), false,
                   Bytes({'A', 'A', 'A', E})},
        StreamCase{"Lz77FlagsFromBit7Down", kLz77Wram, Stream(Lz(9), {0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 9}),
                   false, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, E})},
        StreamCase{"Lz77WramWritesOddLastByte", kLz77Wram, Stream(Lz(3), {0x00, 'A', 'B', 'C'}), false,
                   Bytes({'A', 'B', 'C', E})},
        StreamCase{"Lz77VramDropsOddLastByte", kLz77Vram, Stream(Lz(3), {0x00, 'A', 'B', 'C'}), true,
                   Bytes({'A', 'B', E, E})},
        StreamCase{"Lz77VramPairsAcrossLiteralAndCopy", kLz77Vram, Stream(Lz(6), {0x20, 'A', 'B', 0x10, 0x01}),
                   true, Bytes({'A', 'B', 'A', 'B', 'A', 'B', E})},
        StreamCase{"Lz77MinimumHeader", kLz77Wram, Stream(0x100, {0x00, 'A', 'B'}), false, Bytes({'A', E})},
        StreamCase{"Lz77HeaderTooSmall", kLz77Wram, Stream(0xFF, {0x00, 'A', 'B'}), false, Bytes({E, E})},
        StreamCase{"RlRunCutBySize", kRlWram, Stream(Rl(4), {0x85, 'X'}), false, Bytes({'X', 'X', 'X', 'X', E})},
        StreamCase{"RlLiteralsCutBySize", kRlWram, Stream(Rl(2), {0x04, 'a', 'b', 'c', 'd', 'e'}), false,
                   Bytes({'a', 'b', E})},
        StreamCase{"RlLiteralsThenRun", kRlWram, Stream(Rl(5), {0x01, 'a', 'b', 0x80, 'c'}), false,
                   Bytes({'a', 'b', 'c', 'c', 'c', E})},
        StreamCase{"RlVramPairsAcrossRuns", kRlVram, Stream(Rl(5), {0x00, 'a', 0x81, 'b'}), true,
                   Bytes({'a', 'b', 'b', 'b', E, E})},
        StreamCase{"RlHeaderTooSmall", kRlWram, Stream(0xFF, {0x80, 'c'}), false, Bytes({E, E})},
        StreamCase{"Diff8Sums", kDiff8Wram, Stream(D8(3), {1, 1, 1}), false, Bytes({1, 2, 3, E})},
        StreamCase{"Diff8WrapsModulo256", kDiff8Wram, Stream(D8(2), {0xFF, 0x02}), false, Bytes({0xFF, 0x01, E})},
        StreamCase{"Diff8VramDropsOddLastByte", kDiff8Vram, Stream(D8(3), {1, 1, 1}), true, Bytes({1, 2, E, E})},
        StreamCase{"Diff8HeaderTooSmall", kDiff8Wram, Stream(0xFF, {1, 1}), false, Bytes({E, E})},
        StreamCase{"Diff16SizeThreeWritesOneHalfword", kDiff16, Stream(D16(3), {0x02, 0x01, 0x01, 0x00}), false,
                   Bytes({0x02, 0x01, E, E})},
        StreamCase{"Diff16WrapsModulo65536", kDiff16, Stream(D16(4), {0xFF, 0xFF, 0x02, 0x00}), false,
                   Bytes({0xFF, 0xFF, 0x01, 0x00, E})},
        StreamCase{"Diff16MinimumHeader", kDiff16, Stream(0x200, {0x34, 0x12}), false, Bytes({0x34, 0x12, E})},
        StreamCase{"Diff16HeaderTooSmall", kDiff16, Stream(D16(1), {0x34, 0x12}), false, Bytes({E, E})},
        // Huffman: tree size byte, root at +5, children of the node at a at
        // (a AND NOT 1) + 2 * offset + 2; bit stream words from +4 + table.
        // Tree {a, b}, bits 0110 then zeros.
        StreamCase{"Huffman8TwoLeaves", kHuff, Stream(Hf(4, 8), {1, 0xC0, 'a', 'b', 0, 0, 0, 0x60}), false,
                   Bytes({'a', 'b', 'b', 'a', E})},
        StreamCase{"Huffman8OddSizeFillsTheLastWord", kHuff, Stream(Hf(5, 8), {1, 0xC0, 'a', 'b', 0, 0, 0, 0x60}),
                   false, Bytes({'a', 'b', 'b', 'a', 'a', 'a', 'a', 'a', E})},
        StreamCase{"Huffman4LowNibbleFirst", kHuff, Stream(Hf(4, 4), {1, 0xC0, 1, 2, 0, 0, 0, 0x60}), false,
                   Bytes({0x21, 0x12, 0x11, 0x11, E})},
        // Root offset 1 skips the pair at +6; the inner node at the odd
        // address +9 has its children at +10. Codes a=0, b=10, c=11; bits
        // 0 10 11 0.
        StreamCase{"HuffmanChildAddressRule", kHuff,
                   Stream(Hf(4, 8), {3, 0x81, 0xFF, 0xFF, 'a', 0xC0, 'b', 'c', 0, 0, 0, 0x58}), false,
                   Bytes({'a', 'b', 'c', 'a', E})},
        StreamCase{"HuffmanHeaderTooSmall", kHuff, Stream(0xF8, {1, 0xC0, 'a', 'b', 0, 0, 0, 0x60}), false,
                   Bytes({E, E})},
        StreamCase{"HuffmanSymbolWidthZero", kHuff, Stream(Hf(4, 0), {1, 0xC0, 'a', 'b', 0, 0, 0, 0x60}), false,
                   Bytes({E, E, E, E, E})}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- malformed and huge inputs

constexpr u32 kMaxSize = 0xFFFFFF;

class BoundedWorkTest : public DecompressTest {
 protected:
  // Internal work RAM filled with one byte value, with a header at its start.
  void PrepareIwramSource(u8 fill, u32 header) {
    std::ranges::fill(bus.Iwram(), fill);
    bus.Write32(kIwram, header);
  }
  // A ROM of `size` bytes of `fill`, starting with a header and a prefix.
  void PrepareRomSource(u32 header, std::initializer_list<u8> prefix, u8 fill, u32 size) {
    rom_.assign(size, fill);
    for (int i = 0; i < 4; ++i) rom_[i] = static_cast<u8>(header >> (8 * i));
    std::copy(prefix.begin(), prefix.end(), rom_.begin() + 4);
    bus.SetRom(rom_.data(), rom_.size());
  }
  void Call(u32 swi, u32 source, u32 dest) {
    SetRegs(source, dest);
    cpu.ExecSwi(swi);
  }
  bool EwramAll(u8 value) {
    return std::all_of(bus.Ewram().begin(), bus.Ewram().end(), [value](u8 b) { return b == value; });
  }

  static constexpr u32 kRom = 0x08000000;
  std::vector<u8> rom_;
};

TEST_F(BoundedWorkTest, HuffmanTreeWithoutLeavesWritesNothing) {
  // Every node is 0x00: no symbol flags, so the walk never ends on its own.
  PrepareIwramSource(0x00, Hf(kMaxSize, 8));
  Call(kHuff, kIwram, kEwramDest);
  EXPECT_EQ(bus.Read32(kEwramDest), 0xEEEEEEEEu);
}

TEST_F(BoundedWorkTest, HuffmanWalkThatLoopsThroughMirrorsWritesNothing) {
  // Offset 63 and no flags: each step jumps 128 bytes, and the 32 KB work
  // RAM mirror brings the walk back over the same nodes forever.
  PrepareIwramSource(0x3F, Hf(kMaxSize, 8));
  Call(kHuff, kIwram, kEwramDest);
  EXPECT_EQ(bus.Read32(kEwramDest), 0xEEEEEEEEu);
}

// The huge streams below live in the cartridge ROM, which does not mirror
// within its size, so the whole output is predictable.
TEST_F(BoundedWorkTest, HuffmanWithTheLargestSizeFinishes) {
  // A valid two-leaf tree and an all-zero stream: 2^24 - 1 bytes of 'a',
  // wrapping many times through external work RAM.
  PrepareRomSource(Hf(kMaxSize, 8), {1, 0xC0, 'a', 'b'}, 0x00, 4u << 20);
  Call(kHuff, kRom, kEwram);
  EXPECT_TRUE(EwramAll('a'));
}

TEST_F(BoundedWorkTest, Lz77WithTheLargestSizeAndOnlyFarReferencesFinishes) {
  // All 0xFF: every token is an 18-byte copy from 4096 bytes back, which at
  // first reaches before the start of the output.
  PrepareRomSource(Lz(kMaxSize), {}, 0xFF, 4u << 20);
  std::ranges::fill(bus.Ewram(), 0x77);
  Call(kLz77Wram, kRom, kEwram);
  EXPECT_TRUE(EwramAll(0));
}

TEST_F(BoundedWorkTest, RunLengthWithTheLargestSizeFinishes) {
  // Runs of 130 'r'.
  PrepareRomSource(Rl(kMaxSize), {}, 0, 1u << 20);
  for (std::size_t i = 4; i < rom_.size(); i += 2) rom_[i] = 0xFF, rom_[i + 1] = 'r';
  Call(kRlVram, kRom, kEwram);
  EXPECT_TRUE(EwramAll('r'));
}

TEST_F(BoundedWorkTest, DiffFiltersWithTheLargestSizeFinish) {
  // Adding 1 per byte: output byte i is (i + 1) mod 256, which every pass
  // through the 256 KB work RAM writes the same way; likewise 0x0101 per
  // halfword.
  PrepareRomSource(D8(kMaxSize), {}, 0x01, 17u << 20);
  for (u32 swi : {kDiff8Wram, kDiff8Vram}) {
    std::ranges::fill(bus.Ewram(), 0x77);
    Call(swi, kRom, kEwram);
    for (u32 offset : {0u, 1u, 0x1234u, 0x3FFFFu}) EXPECT_EQ(bus.Ewram()[offset], (offset + 1) & 0xFF) << offset;
  }
  rom_[0] = 0x82;
  Call(kDiff16, kRom, kEwram);
  for (u32 h : {0u, 1u, 0x1234u, 0x1FFFFu}) EXPECT_EQ(bus.Read16(kEwram + 2 * h), ((h + 1) * 0x0101) & 0xFFFF) << h;
}

TEST_F(BoundedWorkTest, AddressesWrappingAroundTheTopFinish) {
  // A stream that starts just below 2^32 (header unmapped: the open bus,
  // here zeros of internal work RAM: nothing), and output that runs off the
  // top into the firmware area (ignored).
  cpu.cpsr = kModeSystem;
  cpu.r[15] = 0x03004000;
  for (u32 swi = 17; swi <= 24; ++swi) Call(swi, 0xFFFFFFFE, kEwramDest);
  EXPECT_EQ(bus.Read32(kEwramDest), 0xEEEEEEEEu);
  const std::vector<u8> stream = CompressLz77(SampleData(64));
  Poke(kSource, stream);
  Call(kLz77Wram, kSource, 0xFFFFFFE0);
  Call(kLz77Vram, kSource, 0xFFFFFFE0);
  EXPECT_EQ(bus.Read32(0x00000000), 0xE3A02004u);  // the firmware's opcode after a call, no output
}

}  // namespace
}  // namespace gba::test
