// The one way the player's data (battery save, state slots, settings, and
// any other file of the player's) is written: a write that fails is reported
// on standard error and kept, so the caller can show it until it succeeds,
// and is tried again (with the data as it is then) at every frame boundary
// and at exit. Nothing the player made is dropped because one write failed.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/gba_types.h"

namespace gba {

struct FileWriteFailure {
  std::filesystem::path path;
  std::string reason;  // the system's text
};

class PlayerFileWriter {
 public:
  // The file's whole contents at the moment of a write; called again for
  // every retry, so a retry writes the newest data.
  using Contents = std::function<std::vector<u8>()>;

  // Failures and recoveries are reported to `report` (standard error).
  explicit PlayerFileWriter(std::ostream& report) : report_(&report) {}

  // Writes `path` now; on failure keeps the write (replacing an earlier
  // failed one of the same path) to be tried again. True when written.
  bool Write(const std::filesystem::path& path, Contents contents);
  // Tries every kept write again; those that succeed are dropped and their
  // paths returned.
  std::vector<std::filesystem::path> RetryFailed();
  // Forgets a kept write of `path` without writing it (the data went away,
  // as when a state slot is deleted).
  void Drop(const std::filesystem::path& path);

  bool Failing(const std::filesystem::path& path) const;
  // The writes that have not succeeded yet, oldest first.
  std::vector<FileWriteFailure> Failures() const;

 private:
  struct Pending {
    std::filesystem::path path;
    Contents contents;
    std::string reason;
  };
  // Writes once; on failure records the reason, reporting a new one.
  bool Attempt(Pending& pending);

  std::ostream* report_;
  std::vector<Pending> pending_;
};

// What the exit says about writes that never succeeded: one line per file,
// naming where it would have been written and why it could not be; empty
// when everything was written.
std::string UnsavedAtExitReport(const std::vector<FileWriteFailure>& failures);

}  // namespace gba
