// Entry of a program built from the exported C++ sources. The game is
// compiled in, so there is no bundle to find: the runtime's main program runs
// at once, with the save file beside this program.
#include <filesystem>
#include <system_error>
#include <vector>

#include "runtime/host/runtime_main.h"

namespace {

// The running program's path; the name it was started by when the system
// does not say.
std::filesystem::path SelfPath(const char* argv0) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) return self;
  return std::filesystem::absolute(argv0, error);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<gba::ArgString> args(argv + 1, argv + argc);
  return gba::RunRuntimeMain(args, SelfPath(argv[0]));
}
