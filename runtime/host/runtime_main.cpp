#include "runtime/host/runtime_main.h"

#include <iostream>
#include <memory>

#include "runtime/host/app/runtime_app.h"

namespace gba {

int RunRuntimeMain(const std::vector<ArgString>& args, const std::filesystem::path& exePath) {
  // The machine is large; it lives on the heap for the whole run.
  auto app = std::make_unique<RuntimeApp>(exePath);
  const int status = app->Run(args, std::cout, std::cerr);
  std::cout.flush();
  return status;
}

}  // namespace gba
