// The save chips as the guest sees them through the bus: sizes and mirrors,
// the flash command set (identification, program, erase, banks), the EEPROM
// serial protocol driven by DMA 3 as the save libraries drive it, the image
// layout that is the save file, and the protocol state a quick save keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "runtime/hw/bus/gba_bus.h"

namespace gba {
namespace {

namespace fs = std::filesystem;

constexpr u32 kSave = 0x0E000000;
constexpr u32 kEeprom = 0x0D000000;
constexpr u32 kScratch = 0x02000000;  // EWRAM buffer for the DMA transfers

// --- flash ---------------------------------------------------------------

void FlashCommand(GbaBus& bus, u8 command) {
  bus.Write8(kSave + 0x5555, 0xAA);
  bus.Write8(kSave + 0x2AAA, 0x55);
  bus.Write8(kSave + 0x5555, command);
}

void FlashProgram(GbaBus& bus, u32 offset, u8 value) {
  FlashCommand(bus, 0xA0);
  bus.Write8(kSave + offset, value);
}

void FlashSelectBank(GbaBus& bus, u8 bank) {
  FlashCommand(bus, 0xB0);
  bus.Write8(kSave, bank);
}

// --- EEPROM through DMA 3 --------------------------------------------------

void Dma3(GbaBus& bus, u32 source, u32 dest, u16 units) {
  bus.Write32(0x040000D4, source);
  bus.Write32(0x040000D8, dest);
  bus.Write16(0x040000DC, units);
  bus.Write16(0x040000DE, 0x8000);  // enable, immediate, 16-bit, both addresses count up
}

void SendBits(GbaBus& bus, const std::vector<u8>& bits, u32 eepromAddr = kEeprom) {
  for (std::size_t i = 0; i < bits.size(); ++i) bus.Write16(kScratch + 2 * static_cast<u32>(i), bits[i]);
  Dma3(bus, kScratch, eepromAddr, static_cast<u16>(bits.size()));
}

void AppendValue(std::vector<u8>& bits, u64 value, int width) {
  for (int i = width - 1; i >= 0; --i) bits.push_back(static_cast<u8>(value >> i & 1));
}

void EepromWrite(GbaBus& bus, int addressBits, u32 block, u64 data, u32 eepromAddr = kEeprom) {
  std::vector<u8> bits{1, 0};
  AppendValue(bits, block, addressBits);
  AppendValue(bits, data, 64);
  bits.push_back(0);
  SendBits(bus, bits, eepromAddr);
}

u64 EepromRead(GbaBus& bus, int addressBits, u32 block, u32 eepromAddr = kEeprom) {
  std::vector<u8> bits{1, 1};
  AppendValue(bits, block, addressBits);
  bits.push_back(0);
  SendBits(bus, bits, eepromAddr);
  Dma3(bus, eepromAddr, kScratch, 68);
  u64 value = 0;
  for (u32 i = 0; i < 68; ++i) {
    const u32 bit = bus.Read16(kScratch + 2 * i);
    if (i < 4) {
      EXPECT_EQ(bit, 0u) << "padding bit " << i;
    } else {
      value = value << 1 | (bit & 1);
    }
  }
  return value;
}

GbaBus& WithKind(GbaBus& bus, SaveKind kind) {
  bus.SetSaveKind(kind);
  return bus;
}

// --- sizes and plain RAM ---------------------------------------------------

TEST(SaveChipTest, EachKindHasItsImageSizeAndStartsErased) {
  struct Case {
    SaveKind kind;
    std::size_t size;
    u32 mirror;  // distance at which the 8-bit region repeats; 0 without a RAM or flash there
  };
  const Case cases[] = {
      {SaveKind::kLegacyRam, 65536, 0x10000}, {SaveKind::kNone, 0, 0},
      {SaveKind::kSram, 32768, 0x8000},       {SaveKind::kFlash64, 65536, 0x10000},
      {SaveKind::kFlash128, 131072, 0x10000}, {SaveKind::kEeprom512, 512, 0},
      {SaveKind::kEeprom8k, 8192, 0},         {SaveKind::kEepromAuto, 8192, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    GbaBus bus;
    WithKind(bus, c.kind);
    EXPECT_EQ(bus.SaveMemory().size(), c.size);
    EXPECT_TRUE(std::ranges::all_of(bus.SaveMemory(), [](u8 b) { return b == 0xFF; }));
    EXPECT_EQ(bus.Read8(kSave + 0x123), 0xFFu);
    EXPECT_EQ(bus.Read8(0x0F000000), 0xFFu);
    if (c.mirror == 0) {
      bus.Write8(kSave + 0x123, 0x12);
      EXPECT_EQ(bus.Read8(kSave + 0x123), 0xFFu) << "nothing stores in the 8-bit region";
      EXPECT_FALSE(bus.saveDirty);
      continue;
    }
    if (IsFlash(c.kind)) FlashCommand(bus, 0xA0);
    bus.Write8(kSave + 0x123, 0x12);
    EXPECT_EQ(bus.SaveMemory()[0x123], 0x12);
    EXPECT_EQ(bus.Read8(kSave + c.mirror + 0x123), 0x12u);
    EXPECT_EQ(bus.Read8(0x0F000123), 0x12u);
    EXPECT_TRUE(bus.saveDirty);
  }
}

// --- flash ---------------------------------------------------------------

TEST(SaveChipTest, FlashIdentifiesItselfWithTheCodesOfItsSize) {
  struct Case {
    SaveKind kind;
    u8 maker, device;
  };
  for (const Case& c : {Case{SaveKind::kFlash64, 0x32, 0x1B}, Case{SaveKind::kFlash128, 0x62, 0x13}}) {
    GbaBus bus;
    WithKind(bus, c.kind);
    FlashCommand(bus, 0x90);
    EXPECT_EQ(bus.Read8(kSave), c.maker);
    EXPECT_EQ(bus.Read8(kSave + 1), c.device);
    EXPECT_EQ(bus.Read16(kSave + 1), c.device * 0x0101u);
    EXPECT_EQ(bus.Read8(kSave + 2), 0xFFu) << "the rest reads as data";
    FlashCommand(bus, 0xF0);
    EXPECT_EQ(bus.Read8(kSave), 0xFFu);
    EXPECT_EQ(bus.Read8(kSave + 1), 0xFFu);
    EXPECT_FALSE(bus.saveDirty);
  }
}

TEST(SaveChipTest, FlashStoresOnlyAfterTheProgramCommand) {
  GbaBus bus;
  WithKind(bus, SaveKind::kFlash64);
  bus.Write8(kSave + 0x40, 0x00);
  EXPECT_EQ(bus.Read8(kSave + 0x40), 0xFFu);
  EXPECT_FALSE(bus.saveDirty);
  FlashCommand(bus, 0xA0);
  bus.Write16(kSave + 0x41, 0xAABB);  // a halfword store programs the addressed lane's byte
  EXPECT_EQ(bus.Read8(kSave + 0x41), 0xAAu);
  bus.Write8(kSave + 0x42, 0x00);
  EXPECT_EQ(bus.Read8(kSave + 0x42), 0xFFu) << "one byte per program command";
  EXPECT_TRUE(bus.saveDirty);

  // A broken unlock sequence is not a command.
  bus.Write8(kSave + 0x5555, 0xAA);
  bus.Write8(kSave + 0x2AAB, 0x55);
  bus.Write8(kSave + 0x5555, 0xA0);
  bus.Write8(kSave + 0x43, 0x00);
  EXPECT_EQ(bus.Read8(kSave + 0x43), 0xFFu);
}

TEST(SaveChipTest, FlashErasesTheChipOrOneSector) {
  for (SaveKind kind : {SaveKind::kFlash64, SaveKind::kFlash128}) {
    GbaBus bus;
    WithKind(bus, kind);
    std::ranges::fill(bus.SaveMemory(), 0x00);
    FlashCommand(bus, 0x80);
    bus.Write8(kSave + 0x5555, 0xAA);
    bus.Write8(kSave + 0x2AAA, 0x55);
    bus.Write8(kSave + 0x3456, 0x30);  // sector 3
    const auto image = bus.SaveMemory();
    for (std::size_t i = 0; i < image.size(); ++i) {
      ASSERT_EQ(image[i], i >= 0x3000 && i < 0x4000 ? 0xFF : 0x00) << i;
    }
    EXPECT_TRUE(bus.saveDirty);

    FlashCommand(bus, 0x10);
    EXPECT_EQ(bus.Read8(kSave), 0x00u) << "chip erase needs the erase command first";
    FlashCommand(bus, 0x80);
    FlashCommand(bus, 0x10);
    EXPECT_TRUE(std::ranges::all_of(bus.SaveMemory(), [](u8 b) { return b == 0xFF; }));
  }
}

TEST(SaveChipTest, Flash128SwitchesBanksAndEachBankKeepsItsBytes) {
  GbaBus bus;
  WithKind(bus, SaveKind::kFlash128);
  FlashProgram(bus, 0x10, 0x01);
  FlashSelectBank(bus, 1);
  EXPECT_EQ(bus.Read8(kSave + 0x10), 0xFFu);
  FlashProgram(bus, 0x10, 0x02);
  FlashCommand(bus, 0x80);
  bus.Write8(kSave + 0x5555, 0xAA);
  bus.Write8(kSave + 0x2AAA, 0x55);
  bus.Write8(kSave + 0x0000, 0x30);
  EXPECT_EQ(bus.Read8(kSave + 0x10), 0xFFu) << "sector erase stays in the selected bank";
  FlashProgram(bus, 0x10, 0x03);
  FlashSelectBank(bus, 0);
  EXPECT_EQ(bus.Read8(kSave + 0x10), 0x01u);
  EXPECT_EQ(bus.SaveMemory()[0x10010], 0x03);

  GbaBus small;
  WithKind(small, SaveKind::kFlash64);
  FlashProgram(small, 0x10, 0x01);
  FlashSelectBank(small, 1);
  EXPECT_EQ(small.Read8(kSave + 0x10), 0x01u) << "a 64 KB chip has no banks";
  EXPECT_EQ(small.Read8(kSave), 0xFFu) << "and the bank byte is not stored";
}

// --- EEPROM ----------------------------------------------------------------

TEST(SaveChipTest, EepromWritesAndReadsBlocksInTheImageLayout) {
  struct Case {
    SaveKind kind;
    int addressBits;
    u32 block;
    std::size_t imageSize;
  };
  const Case cases[] = {
      {SaveKind::kEeprom512, 6, 63, 512},  {SaveKind::kEeprom8k, 14, 1023, 8192},
      {SaveKind::kEepromAuto, 6, 5, 512},  {SaveKind::kEepromAuto, 14, 700, 8192},
  };
  constexpr u64 kData = 0x0123456789ABCDEFull;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.addressBits);
    GbaBus bus;
    WithKind(bus, c.kind);
    EXPECT_EQ(bus.Read16(kEeprom), 1u) << "ready";
    EepromWrite(bus, c.addressBits, c.block, kData);
    EXPECT_EQ(bus.Read16(kEeprom), 1u) << "ready after the write";
    EXPECT_TRUE(bus.saveDirty);
    EXPECT_EQ(bus.Save().EepromAddressBits(), static_cast<u32>(c.addressBits));
    EXPECT_EQ(bus.SaveMemory().size(), c.imageSize);
    const std::vector<u8> expected{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bus.SaveMemory().begin() + c.block * 8));
    EXPECT_EQ(EepromRead(bus, c.addressBits, c.block), kData);
    EXPECT_EQ(EepromRead(bus, c.addressBits, c.block == 5 ? 6 : 5), ~0ull) << "an untouched block";
    EXPECT_EQ(bus.Read16(kEeprom), 1u) << "ready after the 68 reply bits";
  }
}

TEST(SaveChipTest, AnEepromOfUnknownSizeLearnsItFromAReadRequestToo) {
  for (int addressBits : {6, 14}) {
    GbaBus bus;
    WithKind(bus, SaveKind::kEepromAuto);
    std::fill_n(bus.SaveMemory().begin() + 8, 8, 0x00);
    bus.SaveMemory()[8] = 0x80;
    EXPECT_EQ(EepromRead(bus, addressBits, 1), 0x80ull << 56);
    EXPECT_EQ(bus.Save().EepromAddressBits(), static_cast<u32>(addressBits));
    EXPECT_FALSE(bus.saveDirty);
  }
}

// Above 16 MB of ROM the EEPROM answers only in the top 256 bytes of 0x0D.
TEST(SaveChipTest, EepromWindowNarrowsNextToALargeRom) {
  std::vector<u8> rom(32 * 1024 * 1024, 0x5A);
  GbaBus bus;
  bus.SetRom(rom.data(), rom.size());
  WithKind(bus, SaveKind::kEeprom8k);
  EXPECT_EQ(bus.Read16(0x0D000000), 0x5A5Au) << "ROM below the window";
  EepromWrite(bus, 14, 2, 42, 0x0D000000);
  EXPECT_FALSE(bus.saveDirty);
  EepromWrite(bus, 14, 2, 42, 0x0DFFFF00);
  EXPECT_TRUE(bus.saveDirty);
  EXPECT_EQ(EepromRead(bus, 14, 2, 0x0DFFFF00), 42ull);

  GbaBus plain;
  plain.SetRom(rom.data(), rom.size());
  EXPECT_EQ(plain.Read16(0x0DFFFF00), 0x5A5Au) << "without an EEPROM the ROM answers";
}

// --- files and protocol state ---------------------------------------------

TEST(SaveChipTest, SaveFileIsTheImageAndOtherSizesLoadAsFarAsTheyFitKeepingALongerFilesTail) {
  const fs::path dir = fs::temp_directory_path() / ("velmora_chip_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (SaveKind kind : {SaveKind::kSram, SaveKind::kFlash128, SaveKind::kEeprom512, SaveKind::kEeprom8k}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const std::size_t size = SaveImageSize(kind);
    for (std::size_t fileSize : {size / 2, size, size * 2}) {
      std::vector<u8> bytes(fileSize);
      for (std::size_t i = 0; i < fileSize; ++i) bytes[i] = static_cast<u8>(i * 7 + 1);
      std::ofstream(dir / "in.sav", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            static_cast<std::streamsize>(bytes.size()));
      GbaBus bus;
      WithKind(bus, kind);
      ASSERT_TRUE(bus.LoadSave(dir / "in.sav"));
      // A shorter file is written back at the chip's size, a longer one whole.
      std::vector<u8> expected = bytes;
      expected.resize(std::max(size, fileSize), 0xFF);
      ASSERT_TRUE(bus.StoreSave(dir / "out.sav"));
      std::ifstream in(dir / "out.sav", std::ios::binary);
      EXPECT_EQ(std::vector<u8>(std::istreambuf_iterator<char>(in), {}), expected);
    }
  }
  fs::remove_all(dir);
}

TEST(SaveChipTest, ProtocolStateRestoresCommandsBanksAndTransfersButNotContents) {
  GbaBus bus;
  WithKind(bus, SaveKind::kFlash128);
  FlashSelectBank(bus, 1);
  FlashCommand(bus, 0x90);
  const SaveChipState state = bus.Save().State();
  FlashCommand(bus, 0xF0);
  FlashSelectBank(bus, 0);
  FlashProgram(bus, 0x20, 0x07);
  bus.Save().SetState(state);
  EXPECT_EQ(bus.Read8(kSave), 0x62u) << "identification mode is back";
  FlashCommand(bus, 0xF0);
  EXPECT_EQ(bus.Read8(kSave + 0x20), 0xFFu) << "bank 1 is back";
  EXPECT_EQ(bus.SaveMemory()[0x20], 0x07) << "contents are not part of the state";

  GbaBus eeprom;
  WithKind(eeprom, SaveKind::kEeprom512);
  EepromWrite(eeprom, 6, 3, 0x8000000000000001ull);
  std::vector<u8> request{1, 1};
  AppendValue(request, 3, 6);
  request.push_back(0);
  SendBits(eeprom, request);
  for (int i = 0; i < 4; ++i) eeprom.Read16(kEeprom);
  const SaveChipState midReply = eeprom.Save().State();
  EXPECT_EQ(eeprom.Read16(kEeprom), 1u);
  eeprom.Save().SetState(midReply);
  EXPECT_EQ(eeprom.Read16(kEeprom), 1u);
  EXPECT_EQ(eeprom.Read16(kEeprom), 0u) << "the reply goes on from its fifth bit";

  eeprom.Save().SetState(midReply);
  eeprom.Reset();
  EXPECT_EQ(eeprom.Read16(kEeprom), 1u) << "a reset puts the chip at rest";
  EXPECT_EQ(eeprom.Read16(kEeprom), 1u);
  EXPECT_EQ(EepromRead(eeprom, 6, 3), 0x8000000000000001ull);
}

// A state from a file can hold anything; the chip keeps to its limits.
TEST(SaveChipTest, OutOfRangeProtocolStateIsBroughtBackToRest) {
  GbaBus bus;
  WithKind(bus, SaveKind::kEeprom512);
  SaveChipState wild;
  wild.flash = {9, 9, true, true, 7};
  wild.eeprom.phase = 1;
  wild.eeprom.requestBits = 200;
  wild.eeprom.request.fill(0xFF);
  wild.eeprom.replyBlock = 9999;
  wild.eeprom.replyBit = 10;
  bus.Save().SetState(wild);
  const SaveChipState kept = bus.Save().State();
  EXPECT_EQ(kept.flash.unlockStep, 0);
  EXPECT_EQ(kept.flash.pending, 0);
  EXPECT_EQ(kept.flash.bank, 1);
  EXPECT_EQ(kept.eeprom.requestBits, 0);
  EXPECT_EQ(kept.eeprom.request[0], 1);
  EXPECT_LT(kept.eeprom.replyBlock, 64);
  for (int i = 0; i < 80; ++i) EXPECT_LE(bus.Read16(kEeprom), 1u);  // the reply ends inside the image

  wild.eeprom.phase = 5;
  bus.Save().SetState(wild);
  EXPECT_EQ(bus.Save().State().eeprom.phase, 0);
}

}  // namespace
}  // namespace gba
