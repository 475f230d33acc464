#include "runtime/host/bundle_option.h"

#include <string_view>

namespace gba {

namespace {
constexpr std::string_view kBundleFlag = "--bundle";
}  // namespace

BundleOption ExtractBundleOption(int argc, char** argv) {
  BundleOption option;
  if (argc > 0) option.remaining.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    if (kBundleFlag != argv[i]) {
      option.remaining.push_back(argv[i]);
    } else if (i + 1 < argc) {
      option.bundleFile = argv[++i];
    }
  }
  return option;
}

}  // namespace gba
