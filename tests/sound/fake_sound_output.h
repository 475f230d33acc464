// A sound device that plays nothing: it records every call, checks that the
// audio unit keeps the device's rules, and finishes slots when told to.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "runtime/hw/sound/sound_output.h"

namespace gba {

// What the test sees of the device; it outlives the device object, which
// the audio unit owns and destroys on Close.
struct DeviceRecord {
  bool openSucceeds = true;
  bool finishAtOnce = false;  // every queued slot reports done right away
  std::vector<std::string> calls;
  std::array<bool, kOutputSlotCount> prepared{};
  std::array<bool, kOutputSlotCount> done{};
  std::array<std::vector<u8>, kOutputSlotCount> data;  // as last queued
  int queued = 0;

  void FinishAll() { done.fill(true); }
  int PreparedCount() const {
    int n = 0;
    for (bool p : prepared) n += p;
    return n;
  }
};

class FakeSoundOutput : public SoundOutput {
 public:
  explicit FakeSoundOutput(DeviceRecord& record) : r_(record) {}

  bool Open() override {
    r_.calls.push_back("open");
    return r_.openSucceeds;
  }
  void Queue(int slot, std::span<u8, kOutputSlotBytes> data) override {
    r_.calls.push_back("queue " + std::to_string(slot));
    EXPECT_FALSE(r_.prepared[slot]) << "slot " << slot << " queued twice without unprepare";
    r_.prepared[slot] = true;
    r_.done[slot] = r_.finishAtOnce;
    r_.data[slot].assign(data.begin(), data.end());
    ++r_.queued;
  }
  bool Done(int slot) const override {
    EXPECT_TRUE(r_.prepared[slot]) << "done flag of unqueued slot " << slot << " asked";
    return r_.done[slot];
  }
  void Unprepare(int slot) override {
    r_.calls.push_back("unprepare " + std::to_string(slot));
    EXPECT_TRUE(r_.prepared[slot]) << "slot " << slot << " unprepared twice";
    EXPECT_TRUE(r_.done[slot]) << "slot " << slot << " unprepared while playing";
    r_.prepared[slot] = false;
  }
  void Reset() override {
    r_.calls.push_back("reset");
    r_.FinishAll();
  }
  void Close() override {
    r_.calls.push_back("close");
    EXPECT_EQ(r_.PreparedCount(), 0) << "closed with prepared slots";
  }

 private:
  DeviceRecord& r_;
};

inline std::unique_ptr<SoundOutput> MakeFakeOutput(DeviceRecord& record) {
  return std::make_unique<FakeSoundOutput>(record);
}

}  // namespace gba
