#include "runtime/host/app/player_files.h"

#include <algorithm>

#include "common/file_replace.h"
#include "common/utf8_path.h"

namespace gba {

bool PlayerFileWriter::Attempt(Pending& pending) {
  const FileResult result = ReplaceFileContents(pending.path, pending.contents());
  if (result) {
    if (!pending.reason.empty()) *report_ << "[Files] Saved " << PathToUtf8(pending.path) << " after all.\n";
    return true;
  }
  const std::string reason = result.Reason();
  if (reason != pending.reason) {
    *report_ << "[ERROR] Could not save " << PathToUtf8(pending.path) << ": " << reason
             << " (kept in memory; trying again every frame and at exit)\n";
  }
  pending.reason = reason;
  return false;
}

bool PlayerFileWriter::Write(const std::filesystem::path& path, Contents contents) {
  const auto kept = std::ranges::find(pending_, path, &Pending::path);
  Pending attempt{path, std::move(contents), kept != pending_.end() ? kept->reason : std::string()};
  const bool written = Attempt(attempt);
  if (kept != pending_.end()) pending_.erase(kept);
  if (!written) pending_.push_back(std::move(attempt));
  return written;
}

std::vector<std::filesystem::path> PlayerFileWriter::RetryFailed() {
  std::vector<std::filesystem::path> written;
  std::erase_if(pending_, [&](Pending& pending) {
    if (!Attempt(pending)) return false;
    written.push_back(pending.path);
    return true;
  });
  return written;
}

void PlayerFileWriter::Drop(const std::filesystem::path& path) {
  std::erase_if(pending_, [&path](const Pending& pending) { return pending.path == path; });
}

bool PlayerFileWriter::Failing(const std::filesystem::path& path) const {
  return std::ranges::find(pending_, path, &Pending::path) != pending_.end();
}

std::vector<FileWriteFailure> PlayerFileWriter::Failures() const {
  std::vector<FileWriteFailure> failures;
  for (const Pending& pending : pending_) failures.push_back({pending.path, pending.reason});
  return failures;
}

std::string UnsavedAtExitReport(const std::vector<FileWriteFailure>& failures) {
  std::string report;
  for (const FileWriteFailure& failure : failures) {
    report += "[ERROR] Not saved: " + PathToUtf8(failure.path) + " could not be written (" + failure.reason +
              "); what it should have held is lost.\n";
  }
  return report;
}

}  // namespace gba
