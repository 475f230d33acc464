#include "runtime/host/savestate/state_slots.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "common/file_replace.h"

#include "runtime/core/gba_cpu.h"

namespace gba {
namespace {

// A file's bytes; none when it cannot be read (no file).
std::optional<std::vector<u8>> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<u8> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

std::vector<u8> ThumbnailRgba(const StateThumbnail& thumbnail) {
  std::vector<u8> rgba;
  rgba.reserve(thumbnail.rgb.size() / 3 * 4);
  for (std::size_t i = 0; i < thumbnail.rgb.size(); i += 3) {
    rgba.insert(rgba.end(), {thumbnail.rgb[i], thumbnail.rgb[i + 1], thumbnail.rgb[i + 2], 0xFF});
  }
  return rgba;
}

void StateSlots::Open(const std::filesystem::path& gameBase, const GameIdentity& game) {
  gameBase_ = gameBase;
  game_ = game;
  for (int slot = kFirstStateSlot; slot < kFirstStateSlot + kStateSlotCount; ++slot) Refresh(slot);
}

std::filesystem::path StateSlotPath(const std::filesystem::path& gameBase, int slot) {
  std::filesystem::path path = gameBase;
  path += ".ss" + std::to_string(slot);
  return path;
}

std::filesystem::path StateSlots::SlotPath(int slot) const { return StateSlotPath(gameBase_, slot); }

void StateSlots::Select(int slot) {
  if (slot >= kFirstStateSlot && slot < kFirstStateSlot + kStateSlotCount) selected_ = slot;
}

void StateSlots::SelectNext() { selected_ = selected_ % kStateSlotCount + 1; }

void StateSlots::SelectPrevious() { selected_ = (selected_ + kStateSlotCount - 2) % kStateSlotCount + 1; }

bool StateSlots::Save(GbaCpu& cpu, s64 savedAt) {
  StateFileContents contents;
  contents.savedAt = savedAt;
  contents.thumbnail = MakeThumbnail(cpu.bus.Video().frameBuffer);
  CaptureMachine(cpu, *contents.snapshot);
  std::optional<std::vector<u8>> previous = ReadWholeFile(SlotPath(selected_));
  const bool written = WriteStateFile(SlotPath(selected_), game_, contents);
  Refresh(selected_);
  if (written) {
    undoSlot_ = selected_;
    undoBytes_ = std::move(previous);
  }
  return written;
}

StateFileResult StateSlots::Load(GbaCpu& cpu) {
  StateFileContents contents;
  const StateFileResult result = ReadStateFile(SlotPath(selected_), game_, contents);
  if (result == StateFileResult::Ok) RestoreMachine(cpu, *contents.snapshot);
  return result;
}

bool StateSlots::Delete() {
  std::error_code ec;
  std::filesystem::remove(SlotPath(selected_), ec);
  Refresh(selected_);
  return Info(selected_).status == StateFileResult::Unreadable;
}

int StateSlots::UndoSave() {
  const int slot = undoSlot_;
  if (slot == 0) return 0;
  bool restored = false;
  if (undoBytes_) {
    restored = ReplaceFileContents(SlotPath(slot), *undoBytes_);
  } else {
    std::error_code ec;
    std::filesystem::remove(SlotPath(slot), ec);
    restored = !ec;
  }
  Refresh(slot);
  if (!restored) return 0;
  undoSlot_ = 0;
  undoBytes_.reset();
  return slot;
}

void StateSlots::Refresh(int slot) {
  StateSlotInfo& info = Info(slot);
  StateFileContents contents;
  info.status = ReadStateFile(SlotPath(slot), game_, contents);
  info.savedAt = info.status == StateFileResult::Ok ? contents.savedAt : 0;
  info.thumbnail = info.status == StateFileResult::Ok ? contents.thumbnail : StateThumbnail{};
  info.pictureChanged = true;
}

}  // namespace gba
