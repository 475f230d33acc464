// Program entry: install the bundle, run the main program, release the bundle.

#include "runtime/core/bundle_loader.h"
#include "runtime/host/missing_bundle.h"
#include "runtime/host/runtime_main.h"

#if defined(_WIN32)

#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// The arguments in the system code page, as a standard console main gets them.
std::vector<std::string> NarrowArguments(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  args.reserve(argc);
  for (int i = 0; i < argc; ++i) {
    const int n = WideCharToMultiByte(CP_ACP, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(n > 0 ? n : 1, '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, argv[i], -1, arg.data(), n, nullptr, nullptr);
    arg.resize(arg.size() - 1);  // the terminating zero
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (!gba::LoadEmbeddedBundle()) {
    gba::ReportMissingBundle();
    return 1;
  }
  std::vector<std::string> args = NarrowArguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const int exitCode = gba::RunRuntimeMain(argc, pointers.data());
  gba::FreeEmbeddedBundle();
  return exitCode;
}

#else

#include "runtime/host/bundle_option.h"

// The native developer runtime: "--bundle <file>" loads the bundle of a
// converted executable; without it the runtime looks at its own file.
int main(int argc, char** argv) {
  gba::BundleOption option = gba::ExtractBundleOption(argc, argv);
  const bool loaded = option.bundleFile ? gba::LoadBundleFromFile(*option.bundleFile)
                                        : gba::LoadEmbeddedBundle();
  if (!loaded) {
    gba::ReportMissingBundle();
    return 1;
  }
  const int count = static_cast<int>(option.remaining.size());
  option.remaining.push_back(nullptr);
  const int exitCode = gba::RunRuntimeMain(count, option.remaining.data());
  gba::FreeEmbeddedBundle();
  return exitCode;
}

#endif
