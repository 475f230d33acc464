// The runtime's command line: the headless frame count and picture dump, and
// the headless-only additions for tests and users (interpretation only, a
// sound dump and a key schedule).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/gba_types.h"

namespace gba {

using ArgString = std::filesystem::path::string_type;

// Keys held during ranges of frames: "KEYS@FROM-TO,..." with key names
// joined by "+" and 1-based inclusive frame numbers.
class KeySchedule {
 public:
  struct Entry {
    u16 keys = 0;  // KEYINPUT bit order
    int from = 0;
    int to = 0;
  };

  // Empty error on success; otherwise a one-line reason.
  static std::string Parse(const std::string& text, KeySchedule& out);

  // Keys held during frame `frame` (1-based).
  u16 KeysAt(int frame) const;
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

struct RuntimeOptions {
  int headlessFrames = 0;
  std::filesystem::path dumpPpm;
  bool noRecomp = false;
  std::filesystem::path dumpWav;
  KeySchedule press;
  // A play session: recorded into, or replayed from, this file.
  std::filesystem::path recordPath;
  std::filesystem::path replayPath;
  // Test hook of the crash-safety test: after the headless frames, write the
  // battery save, state slot 1 and the settings file this many times in
  // turn, alternating between two fixed versions of each.
  int writeFilesRepeat = 0;
  // Interactive runs: the frame-time and CPU summary is appended to this
  // file when the loop ends (the pacing benchmark reads it).
  std::filesystem::path pacingReport;
  std::string error;  // a malformed option: reported, exit status 2
};

// The arguments after the program name. Each option consumes the argument
// after it; given last it is ignored, as is every unknown argument.
RuntimeOptions ParseRuntimeOptions(const std::vector<ArgString>& args);

// atoi's reading of a decimal number: leading white space, an optional sign,
// digits up to the first non-digit; 0 when there are none.
int ParseDecimalLikeAtoi(const ArgString& text);

}  // namespace gba
