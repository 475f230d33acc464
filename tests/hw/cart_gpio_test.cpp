// The cartridge port and its real-time clock, driven through the bus as a
// game drives them: pins written one step at a time at 0x080000C4.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "runtime/hw/bus/gba_bus.h"

namespace gba {
namespace {

constexpr u32 kPortData = 0x080000C4;
constexpr u32 kPortDirection = 0x080000C6;
constexpr u32 kPortControl = 0x080000C8;
// Pins: SCK bit 0, SIO bit 1, CS bit 2.
constexpr u16 kSck = 1, kSio = 2, kCs = 4;

class FixedClock : public WallClock {
 public:
  s64 LocalSeconds() const override { return now; }
  s64 now = 0;
};

s64 At(int year, int month, int day, int hour, int minute, int second) {
  return SecondsFromClockTime(ClockTime{year, month, day, 0, hour, minute, second});
}

class CartGpioTest : public ::testing::Test {
 protected:
  CartGpioTest() : rom_(0x400) {
    for (std::size_t i = 0; i < rom_.size(); ++i) rom_[i] = static_cast<u8>(i * 7 + 3);
    bus_.SetRom(rom_.data(), rom_.size());
    bus_.SetCartHardware(CartHardware{.rtc = true}, clock_);
    bus_.Reset();
    clock_.now = At(2026, 12, 31, 23, 59, 58);
  }

  void Pins(u16 pins) { bus_.Write16(kPortData, pins); }
  // A command byte as the clock library sends it: highest bit first.
  void Begin(u8 command, bool highBitFirst = true) {
    bus_.Write16(kPortControl, 1);
    bus_.Write16(kPortDirection, kSck | kSio | kCs);
    Pins(kSck);
    Pins(kSck | kCs);
    for (int i = 0; i < 8; ++i) {
      const u16 bit = (command >> (highBitFirst ? 7 - i : i)) & 1;
      Pins(kCs | static_cast<u16>(bit << 1));
      Pins(kCs | static_cast<u16>(bit << 1) | kSck);
    }
  }
  std::vector<u8> ReadBytes(int count) {
    bus_.Write16(kPortDirection, kSck | kCs);
    std::vector<u8> out;
    for (int n = 0; n < count; ++n) {
      u8 byte = 0;
      for (int i = 0; i < 8; ++i) {
        Pins(kCs);
        Pins(kCs | kSck);
        byte = static_cast<u8>(byte | (((bus_.Read16(kPortData) >> 1) & 1) << i));
      }
      out.push_back(byte);
    }
    return out;
  }
  void WriteBytes(const std::vector<u8>& bytes) {
    for (u8 byte : bytes) {
      for (int i = 0; i < 8; ++i) {
        const u16 bit = static_cast<u16>(((byte >> i) & 1) << 1);
        Pins(kCs | bit);
        Pins(kCs | bit | kSck);
      }
    }
  }
  void End() { Pins(kSck); }
  std::vector<u8> Command(u8 command, int count) {
    Begin(command);
    std::vector<u8> out = ReadBytes(count);
    End();
    return out;
  }

  std::vector<u8> rom_;
  FixedClock clock_;
  GbaBus bus_;
};

TEST_F(CartGpioTest, PortReadsAsRomUntilMadeReadableAndInlineLoadsSeeTheSame) {
  auto inlineRead16 = [&](u32 offset) {
    const u8* base = bus_.InlineMemoryMap()[8].readBase;
    return static_cast<u16>(base[offset] | (base[offset + 1] << 8));
  };
  const u16 romHalf = static_cast<u16>(rom_[0xC4] | (rom_[0xC5] << 8));
  bus_.Write16(kPortDirection, kSck | kCs);
  Pins(kSck | kCs | 8);
  EXPECT_EQ(bus_.Read16(kPortData), romHalf);
  EXPECT_EQ(inlineRead16(0xC4), romHalf);

  bus_.Write16(kPortControl, 1);
  // Pins the console drives read back as written; SIO is the clock's (idle: high).
  EXPECT_EQ(bus_.Read16(kPortData), kSck | kCs | kSio);
  EXPECT_EQ(bus_.Read16(kPortDirection), kSck | kCs);
  EXPECT_EQ(bus_.Read16(kPortControl), 1);
  EXPECT_EQ(inlineRead16(0xC4), kSck | kCs | kSio);
  EXPECT_EQ(bus_.Read32(kPortData), (u32{kSck | kCs} << 16) | (kSck | kCs | kSio));

  bus_.Write16(kPortControl, 0);
  EXPECT_EQ(bus_.Read16(kPortData), romHalf);
  // The rest of the ROM is untouched.
  EXPECT_EQ(bus_.Read8(0x08000100), rom_[0x100]);
}

TEST_F(CartGpioTest, DateAndTimeReadAsTheHostsInBcd) {
  EXPECT_EQ(Command(0x65, 7), (std::vector<u8>{0x26, 0x12, 0x31, 0x04, 0x23, 0x59, 0x58}));
  EXPECT_EQ(Command(0x67, 3), (std::vector<u8>{0x23, 0x59, 0x58}));
  // 24-hour mode and no power failure: the battery is fine.
  EXPECT_EQ(Command(0x63, 1), std::vector<u8>{0x40});
  clock_.now += 3;
  EXPECT_EQ(Command(0x65, 7), (std::vector<u8>{0x27, 0x01, 0x01, 0x05, 0x00, 0x00, 0x01}));
}

TEST_F(CartGpioTest, CommandsAreTakenInEitherBitOrder) {
  Begin(0xA6, /*highBitFirst=*/false);  // 0x65 sent lowest bit first
  EXPECT_EQ(ReadBytes(3), (std::vector<u8>{0x26, 0x12, 0x31}));
  End();
  // A byte without the fixed code starts nothing: SIO stays high.
  Begin(0x15);
  EXPECT_EQ(ReadBytes(1), std::vector<u8>{0xFF});
  End();
}

TEST_F(CartGpioTest, ASetClockRunsOnFromWhereTheGameSetIt) {
  Begin(0x64);
  WriteBytes({0x05, 0x06, 0x07, 0x02, 0x10, 0x20, 0x30});
  End();
  EXPECT_EQ(Command(0x65, 7), (std::vector<u8>{0x05, 0x06, 0x07, 0x02, 0x10, 0x20, 0x30}));
  clock_.now += 90;
  EXPECT_EQ(Command(0x67, 3), (std::vector<u8>{0x10, 0x22, 0x00}));
  // The setting carries the clock to another run (the file beside the save).
  const ClockSetting kept = bus_.Gpio()->Clock().Setting();
  FixedClock later;
  later.now = clock_.now + 3600;
  GbaBus other;
  other.SetRom(rom_.data(), rom_.size());
  other.SetCartHardware(CartHardware{.rtc = true}, later);
  other.Gpio()->Clock().SetSetting(kept);
  EXPECT_EQ(other.Gpio()->Clock().Now(), (ClockTime{2005, 6, 7, 2, 11, 22, 0}));
}

TEST_F(CartGpioTest, ResetClearsTheClockToTwelveHourMidnightOf2000) {
  Begin(0x60);
  End();
  EXPECT_EQ(Command(0x63, 1), std::vector<u8>{0x00});
  EXPECT_EQ(Command(0x65, 7), (std::vector<u8>{0x00, 0x01, 0x01, 0x06, 0x00, 0x00, 0x00}));
  clock_.now += 13 * 3600;
  // 13:00 in 12-hour mode: 1 o'clock with the PM flag.
  EXPECT_EQ(Command(0x67, 3), (std::vector<u8>{0x41, 0x00, 0x00}));
  Begin(0x62);
  WriteBytes({0x40});
  End();
  EXPECT_EQ(Command(0x67, 3), (std::vector<u8>{0x13, 0x00, 0x00}));
}

TEST_F(CartGpioTest, StateKeepsATransferInProgress) {
  Begin(0x65);
  std::array<u8, CartGpio::kStateSize> state{};
  StateWriter w(state);
  bus_.Gpio()->SaveState(w);
  ASSERT_EQ(w.Written(), CartGpio::kStateSize);
  const std::vector<u8> first = ReadBytes(7);
  End();
  StateReader r(state);
  bus_.Gpio()->LoadState(r);
  EXPECT_EQ(ReadBytes(7), first);
}

TEST(CartGpioRumbleTest, PinThreeDrivesTheMotorOfARumbleCartridge) {
  FixedClock clock;
  std::vector<u8> rom(0x200);
  GbaBus bus;
  bus.SetRom(rom.data(), rom.size());
  bus.SetCartHardware(CartHardware{.rumble = true}, clock);
  bus.Write16(kPortData, 8);
  EXPECT_FALSE(bus.Gpio()->RumbleOn());  // not an output yet
  bus.Write16(kPortDirection, 8);
  EXPECT_TRUE(bus.Gpio()->RumbleOn());
  bus.Write16(kPortData, 0);
  EXPECT_FALSE(bus.Gpio()->RumbleOn());
}

TEST(ClockCalendarTest, SecondsAndDatesConvertBothWays) {
  struct Case {
    ClockTime time;
    s64 seconds;
  };
  const Case cases[] = {
      {{1970, 1, 1, 4, 0, 0, 0}, 0},
      {{2000, 1, 1, 6, 0, 0, 0}, 946684800},
      {{2000, 2, 29, 2, 12, 0, 0}, 951825600},
      {{2024, 3, 1, 5, 0, 0, 1}, 1709251201},
      {{2099, 12, 31, 4, 23, 59, 59}, 4102444799},
      {{2100, 3, 1, 1, 0, 0, 0}, 4107542400},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SecondsFromClockTime(c.time), c.seconds) << c.time.year << "-" << c.time.month << "-" << c.time.day;
    EXPECT_EQ(ClockTimeFromSeconds(c.seconds), c.time) << c.seconds;
  }
}

TEST(ClockFileTest, SettingRoundTripsAndAnythingElseIsRefused) {
  const ClockSetting setting{-123456789, 0x42};
  const auto bytes = EncodeClockSetting(setting);
  EXPECT_EQ(bytes, (std::array<u8, kClockFileSize>{'V', 'L', 'M', 'R', 'T', 'C', '0', '1', 0xEB, 0x32, 0xA4, 0xF8, 0xFF,
                                                   0xFF, 0xFF, 0xFF, 0x42, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(DecodeClockSetting(bytes), setting);
  auto damaged = bytes;
  damaged[0] = 'X';
  EXPECT_FALSE(DecodeClockSetting(damaged));
  damaged = bytes;
  damaged[23] = 1;
  EXPECT_FALSE(DecodeClockSetting(damaged));
  EXPECT_FALSE(DecodeClockSetting(std::span(bytes).first(20)));
}

}  // namespace
}  // namespace gba
