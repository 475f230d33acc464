// The rumble pin of a rumble cartridge reaches the controller layer (here a
// fake motor): on while the pin drives the motor, the game runs and the
// setting allows it; renewed while it stays on; off otherwise.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/host/app/rumble.h"
#include "runtime/hw/bus/gba_bus.h"

namespace gba {
namespace {

constexpr u32 kPortData = 0x080000C4;
constexpr u32 kPortDirection = 0x080000C6;
constexpr u16 kRumblePin = 1u << 3;

class NoClock final : public WallClock {
 public:
  s64 LocalSeconds() const override { return 0; }
};

class RumbleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_.SetRom(rom_.data(), rom_.size());
    bus_.SetCartHardware(CartHardware{.rumble = true}, clock_);
    bus_.Write16(kPortDirection, kRumblePin);
  }
  // One host frame of the loop; the motor's requests so far.
  const std::vector<bool>& Frame(bool enabled = true, bool ran = true) {
    driver_.Update(RumbleWanted(enabled, bus_.Gpio(), ran), [this](bool on) { motor_.push_back(on); });
    return motor_;
  }

  NoClock clock_;
  std::vector<u8> rom_ = std::vector<u8>(0x200);
  GbaBus bus_;
  RumbleDriver driver_;
  std::vector<bool> motor_;
};

TEST_F(RumbleTest, ThePinTurnsTheMotorOnAndOff) {
  EXPECT_TRUE(Frame().empty());
  bus_.Write16(kPortData, kRumblePin);
  EXPECT_EQ(Frame(), (std::vector<bool>{true}));
  EXPECT_EQ(Frame(), (std::vector<bool>{true}));  // no new request while nothing changed
  bus_.Write16(kPortData, 0);
  EXPECT_EQ(Frame(), (std::vector<bool>{true, false}));
}

TEST_F(RumbleTest, AStillOnMotorIsRenewed) {
  bus_.Write16(kPortData, kRumblePin);
  for (int i = 0; i < RumbleDriver::kRefreshFrames; ++i) Frame();
  EXPECT_EQ(motor_, (std::vector<bool>{true}));
  Frame();
  EXPECT_EQ(motor_, (std::vector<bool>{true, true}));
}

TEST_F(RumbleTest, TheSettingOrAStandingGameStopsIt) {
  bus_.Write16(kPortData, kRumblePin);
  Frame();
  EXPECT_EQ(Frame(false, true), (std::vector<bool>{true, false}));
  Frame();
  EXPECT_EQ(Frame(true, false), (std::vector<bool>{true, false, true, false}));
}

TEST(RumbleWantedTest, NoPortOrAClockOnlyPortNeverRumbles) {
  EXPECT_FALSE(RumbleWanted(true, nullptr, true));
  NoClock clock;
  std::vector<u8> rom(0x200);
  GbaBus bus;
  bus.SetRom(rom.data(), rom.size());
  bus.SetCartHardware(CartHardware{.rtc = true}, clock);
  bus.Write16(kPortDirection, kRumblePin);
  bus.Write16(kPortData, kRumblePin);
  EXPECT_FALSE(RumbleWanted(true, bus.Gpio(), true));
}

}  // namespace
}  // namespace gba
