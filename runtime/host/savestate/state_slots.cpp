#include "runtime/host/savestate/state_slots.h"

#include <system_error>

#include "common/file_replace.h"

#include "runtime/core/gba_cpu.h"

namespace gba {
namespace {

// A slot file's bytes; none when there is none that can be read (no file,
// or one larger than any state file).
std::optional<std::vector<u8>> ReadWholeFile(const std::filesystem::path& path) {
  FileContents file = ReadFileContents(path, StateFileSize());
  if (file.status != ReadStatus::Ok) return std::nullopt;
  return std::move(file.bytes);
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

std::vector<u8> StateSlots::Encode(GbaCpu& cpu, s64 savedAt) const {
  StateFileContents contents;
  contents.savedAt = savedAt;
  contents.thumbnail = MakeThumbnail(cpu.bus.Video().frameBuffer);
  CaptureMachine(cpu, *contents.snapshot);
  return EncodeStateFile(game_, contents);
}

void StateSlots::KeepForUndo(int slot) {
  undoSlot_ = slot;
  undoBytes_ = ReadWholeFile(SlotPath(slot));
}

int StateSlots::SlotOfPath(const std::filesystem::path& path) const {
  for (int slot = kFirstStateSlot; slot < kFirstStateSlot + kStateSlotCount; ++slot) {
    if (SlotPath(slot) == path) return slot;
  }
  return 0;
}

StateFileResult StateSlots::Load(GbaCpu& cpu) {
  StateFileContents contents;
  const StateFileRead read = ReadStateFile(SlotPath(selected_), game_, contents);
  const StateFileResult result = read.result;
  Info(selected_).reason = read.reason;
  if (result == StateFileResult::Ok) RestoreMachine(cpu, *contents.snapshot);
  return result;
}

bool StateSlots::Delete() {
  std::error_code ec;
  std::filesystem::remove(SlotPath(selected_), ec);
  Refresh(selected_);
  return Info(selected_).status == StateFileResult::Missing;
}

int StateSlots::UndoSave() {
  const int slot = undoSlot_;
  if (slot == 0) return 0;
  bool restored = false;
  if (undoBytes_) {
    restored = static_cast<bool>(ReplaceFileContents(SlotPath(slot), *undoBytes_));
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
  const StateFileRead read = ReadStateFile(SlotPath(slot), game_, contents);
  info.status = read.result;
  info.reason = read.reason;
  info.savedAt = info.status == StateFileResult::Ok ? contents.savedAt : 0;
  info.thumbnail = info.status == StateFileResult::Ok ? contents.thumbnail : StateThumbnail{};
  info.pictureChanged = true;
}

}  // namespace gba
