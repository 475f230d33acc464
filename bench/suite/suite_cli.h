// The command line and the report shared by the suite runners (ours and the
// libmgba peer):
//   <runner> <file> [--groups 1,8,10] [--failures] [--min 1=120,8=591]
// prints one line per group ("group  passed/total  frames"), the failing
// subtests below it with --failures, and exits with status 1 when a group
// given in --min passes fewer subtests than its minimum (or does not finish).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/suite/suite_protocol.h"

namespace suite {

struct Options {
  std::string file;
  bool interpreted = false;  // --no-recomp (our runtime only)
  bool failures = false;
  std::vector<int> groups;
  std::map<int, int> minimum;  // group -> passes at least
  std::string error;
};

inline bool ParseGroup(std::string_view text, int& group) {
  char* end = nullptr;
  const std::string copy(text);
  const long value = std::strtol(copy.c_str(), &end, 10);
  if (copy.empty() || *end != '\0' || value < 0 || value >= kGroupCount) return false;
  group = static_cast<int>(value);
  return true;
}

// Comma-separated items.
inline std::vector<std::string_view> SplitList(std::string_view text) {
  std::vector<std::string_view> items;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    items.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return items;
}

inline Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc && options.error.empty(); ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--no-recomp") {
      options.interpreted = true;
    } else if (arg == "--failures") {
      options.failures = true;
    } else if (arg == "--groups" && hasValue) {
      for (std::string_view item : SplitList(argv[++i])) {
        int group = 0;
        if (!ParseGroup(item, group)) options.error = "--groups needs group numbers 0-12";
        options.groups.push_back(group);
      }
    } else if (arg == "--min" && hasValue) {
      for (std::string_view item : SplitList(argv[++i])) {
        const std::size_t equals = item.find('=');
        int group = 0;
        char* end = nullptr;
        const std::string count(equals == std::string_view::npos ? "" : item.substr(equals + 1));
        const long value = std::strtol(count.c_str(), &end, 10);
        if (equals == std::string_view::npos || !ParseGroup(item.substr(0, equals), group) || count.empty() ||
            *end != '\0' || value < 0) {
          options.error = "--min needs GROUP=PASSES items";
        }
        options.minimum[group] = static_cast<int>(value);
      }
    } else if (!arg.starts_with("--") && options.file.empty()) {
      options.file = argv[i];
    } else {
      options.error = "unknown or incomplete option " + std::string(arg);
    }
  }
  if (options.error.empty() && options.file.empty()) options.error = "no file given";
  if (options.groups.empty()) {
    for (const auto& [group, passes] : options.minimum) options.groups.push_back(group);
  }
  if (options.groups.empty()) {
    for (int group = 0; group < kGroupCount; ++group) options.groups.push_back(group);
  }
  return options;
}

// Runs the chosen groups, each on a machine from `boot` (a fresh boot),
// prints the report and returns the exit status.
template <class Boot>
int RunAndReport(const Options& options, const char* label, Boot boot) {
  int status = 0;
  std::printf("%-18s %-10s %s\n", "group", label, "frames");
  for (int group : options.groups) {
    auto machine = boot();
    if (!machine) return 1;
    const GroupResult result = RunGroup(*machine, group);
    const auto minimum = options.minimum.find(group);
    std::string count = "hung";
    if (result.count) count = std::to_string(result.count->passed) + "/" + std::to_string(result.count->total);
    const bool below = minimum != options.minimum.end() && (!result.count || result.count->passed < minimum->second);
    std::printf("%-18s %-10s %d%s\n", kGroups[group].name, count.c_str(), result.frames,
                below ? ("   BELOW the minimum " + std::to_string(minimum->second)).c_str() : "");
    if (below) status = 1;
    if (options.failures || below) {
      for (const std::string& line : result.failures) std::printf("    %s\n", line.c_str());
    }
    std::fflush(stdout);
  }
  return status;
}

}  // namespace suite
