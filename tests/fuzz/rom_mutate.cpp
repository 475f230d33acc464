// Writes a copy of a ROM with random bytes of its code changed: between 1
// and 16 changes, each a random byte, a flipped bit or a random word, at
// positions past the header, half of them in the first 32 KB (where the
// start-up code and most of a small game's code lie). The header stays, so
// the converter takes the copy as a game. Prints the changed offsets.
// Usage: rom_mutate <in.gba> <out.gba> <seed>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kHeaderSize = 0xC0;
constexpr std::size_t kEarlyCode = 32 * 1024;
constexpr int kMostChanges = 16;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: rom_mutate <in.gba> <out.gba> <seed>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<std::uint8_t> rom;
  if (in) rom.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad() || rom.size() <= kHeaderSize + 4) {
    std::fprintf(stderr, "rom_mutate: cannot read a ROM from %s\n", argv[1]);
    return 1;
  }
  std::mt19937 rng(static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 0)));
  const int changes = 1 + static_cast<int>(rng() % kMostChanges);
  std::printf("%d changes:", changes);
  for (int i = 0; i < changes; ++i) {
    const std::size_t end = rng() % 2 ? std::min(rom.size(), kEarlyCode) : rom.size();
    const std::size_t at = kHeaderSize + rng() % (end - kHeaderSize - 4);
    switch (rng() % 3) {
      case 0: rom[at] = static_cast<std::uint8_t>(rng()); break;
      case 1: rom[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
      default:
        for (std::size_t b = 0; b < 4; ++b) rom[(at & ~std::size_t{3}) + b] = static_cast<std::uint8_t>(rng());
    }
    std::printf(" 0x%zx", at);
  }
  std::printf("\n");
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
  if (!out) {
    std::fprintf(stderr, "rom_mutate: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
