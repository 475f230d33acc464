#include "runtime/host/bundle_option.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  std::vector<std::string> args;
  const char* bundle;  // null: none
  std::vector<std::string> remaining;
};

TEST(BundleOptionTest, Cases) {
  const Case cases[] = {
      {{"rt"}, nullptr, {"rt"}},
      {{"rt", "--bundle", "game.exe"}, "game.exe", {"rt"}},
      {{"rt", "--headless-frames", "5", "--bundle", "g.exe", "--dump-ppm", "a.ppm"},
       "g.exe",
       {"rt", "--headless-frames", "5", "--dump-ppm", "a.ppm"}},
      {{"rt", "--bundle", "a.exe", "--bundle", "b.exe"}, "b.exe", {"rt"}},
      {{"rt", "--bundle"}, nullptr, {"rt"}},                      // last argument: ignored
      {{"rt", "--bundle", "--bundle"}, "--bundle", {"rt"}},        // consumes whatever follows
      {{"rt", "--bundle=x.exe", "-bundle"}, nullptr, {"rt", "--bundle=x.exe", "-bundle"}},
      {{}, nullptr, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> storage = c.args;
    std::vector<char*> argv;
    for (std::string& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    const gba::BundleOption option = gba::ExtractBundleOption(static_cast<int>(storage.size()), argv.data());
    SCOPED_TRACE(::testing::Message() << "case with " << c.args.size() << " arguments");
    if (c.bundle == nullptr) {
      EXPECT_FALSE(option.bundleFile.has_value());
    } else {
      EXPECT_EQ(option.bundleFile, c.bundle);
    }
    std::vector<std::string> remaining(option.remaining.begin(), option.remaining.end());
    EXPECT_EQ(remaining, c.remaining);
  }
}

}  // namespace
