// One interactive copy of a game per folder: the copies would share the
// battery save, the state files and the settings file. The first copy
// holds an advisory lock on a small file in the folder; the system drops
// the lock when the process ends in any way, so nothing stale is left to
// clean up (the empty file may stay).
#pragma once

#include <filesystem>
#include <string>

namespace gba {

class InstanceLock {
 public:
  enum class State {
    Held,       // this process holds the lock
    Taken,      // another process holds it
    Unlockable  // the file cannot be made or locked (a read-only folder)
  };
  static constexpr const char* kFileName = "recomp_instance.lock";

  // Tries once, without waiting, to lock kFileName in `folder`.
  explicit InstanceLock(const std::filesystem::path& folder);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  State state() const { return state_; }

 private:
  State state_ = State::Unlockable;
#if defined(_WIN32)
  void* file_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// Tells the user that the game already runs: on standard error, and on
// Windows in a message box as well when nothing shows standard error (a
// start from the desktop; never when it goes to a file, a pipe or a shared
// console, so a script or a test never waits on the box).
void ReportAlreadyRunning(const std::string& text);

}  // namespace gba
