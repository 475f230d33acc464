// The nine save-state slots of a game on disk: files "<game>.ss1" to
// "<game>.ss9" beside the executable, the selected slot, and what each slot
// holds (for the menu's States page).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/gba_types.h"
#include "runtime/host/savestate/state_file.h"

namespace gba {

class GbaCpu;

constexpr int kStateSlotCount = 9;
constexpr int kFirstStateSlot = 1;

// What one slot's file holds: Ok with its time and picture, Missing when
// there is no file, or why it cannot be loaded.
struct StateSlotInfo {
  StateFileResult status = StateFileResult::Missing;
  std::string reason;  // Unreadable: the system's text
  s64 savedAt = 0;
  StateThumbnail thumbnail;
  // Set whenever the picture changed, until the host has uploaded it.
  bool pictureChanged = true;
};

// "<gameBase>.ss<slot>".
std::filesystem::path StateSlotPath(const std::filesystem::path& gameBase, int slot);

// The thumbnail with an opaque alpha byte after each pixel, as textures take it.
std::vector<u8> ThumbnailRgba(const StateThumbnail& thumbnail);

class StateSlots {
 public:
  // `gameBase` is the executable's path without its extension; `game` the
  // running game's identity, which a loaded state must match.
  void Open(const std::filesystem::path& gameBase, const GameIdentity& game);

  std::filesystem::path SlotPath(int slot) const;
  int Selected() const { return selected_; }
  // Selects slot 1-9; other numbers change nothing.
  void Select(int slot);
  // The next or previous slot, wrapping around.
  void SelectNext();
  void SelectPrevious();

  // The state file of the machine and the current picture, for the selected
  // slot; the caller writes it to SlotPath(Selected()) and then calls Refresh.
  std::vector<u8> Encode(GbaCpu& cpu, s64 savedAt) const;
  // Reads a slot's file again (after it was written or deleted).
  void Refresh(int slot);
  // The slot whose file is `path`, or 0.
  int SlotOfPath(const std::filesystem::path& path) const;
  // Reads and checks the selected slot's file in full and only then puts it
  // into the machine; any result but Ok leaves the machine untouched.
  StateFileResult Load(GbaCpu& cpu);
  // Removes the selected slot's file; true when no file remains.
  bool Delete();
  // Keeps what slot `slot`'s file holds now (or that it has none), so the
  // state about to be written there can be undone.
  void KeepForUndo(int slot);
  // Puts back the file kept by the last KeepForUndo (removes it when
  // the slot was empty); the slot's number, 0 when there is nothing to undo
  // or the file cannot be written back.
  int UndoSave();

  const StateSlotInfo& Info(int slot) const { return info_[static_cast<std::size_t>(slot - kFirstStateSlot)]; }
  StateSlotInfo& Info(int slot) { return info_[static_cast<std::size_t>(slot - kFirstStateSlot)]; }

 private:
  std::filesystem::path gameBase_;
  GameIdentity game_;
  int selected_ = kFirstStateSlot;
  std::array<StateSlotInfo, kStateSlotCount> info_{};
  // The slot of the last KeepForUndo and the bytes of its file then (none:
  // the slot was empty); slot 0 when nothing is to undo.
  int undoSlot_ = 0;
  std::optional<std::vector<u8>> undoBytes_;
};

}  // namespace gba
