// Runs the hardware test suite's groups in Debian's libmgba, used only
// through its public API (its own firmware replacement, no BIOS file, logger
// silenced), and prints the same report as suite_runner.
//   suite_peer <suite.gba> [--groups ...] [--failures] [--min ...]
// The library's build flags come first: they decide the layout of its structs.
#include <mgba/flags.h>

#include <mgba-util/vfs.h>
#include <mgba/core/config.h>
#include <mgba/core/core.h>
#include <mgba/core/log.h>

#include <fcntl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/suite/suite_cli.h"

namespace {

constexpr int kUsageStatus = 2;
constexpr int kScreenWidth = 240;
constexpr int kScreenHeight = 160;

void DiscardLog(mLogger*, int, mLogLevel, const char*, va_list) {}

// One emulator instance booted with the ROM; released on every path.
class PeerMachine {
 public:
  PeerMachine() : core_(mCoreCreate(mPLATFORM_GBA)), pixels_(kScreenWidth * kScreenHeight) {}
  ~PeerMachine() {
    if (!core_) return;
    if (initialised_) {
      mCoreConfigDeinit(&core_->config);
      core_->deinit(core_);
    } else {
      std::free(core_);
    }
  }
  PeerMachine(const PeerMachine&) = delete;
  PeerMachine& operator=(const PeerMachine&) = delete;

  bool Load(const char* rom) {
    if (!core_ || !core_->init(core_)) return false;
    initialised_ = true;
    mCoreInitConfig(core_, nullptr);
    mCoreOptions defaults = {};
    defaults.skipBios = true;
    mCoreConfigLoadDefaults(&core_->config, &defaults);
    mCoreLoadForeignConfig(core_, &core_->config);
    core_->setVideoBuffer(core_, reinterpret_cast<color_t*>(pixels_.data()), kScreenWidth);
    VFile* file = VFileOpen(rom, O_RDONLY);
    if (!file) return false;
    if (!core_->loadROM(core_, file)) {
      file->close(file);
      return false;
    }
    core_->reset(core_);
    return true;
  }
  void SetKeys(std::uint16_t pressed) { core_->setKeys(core_, pressed); }
  void RunFrame() { core_->runFrame(core_); }
  std::uint8_t Read8(std::uint32_t addr) { return static_cast<std::uint8_t>(core_->busRead8(core_, addr)); }

 private:
  mCore* core_;
  bool initialised_ = false;
  std::vector<std::uint32_t> pixels_;
};

}  // namespace

int main(int argc, char** argv) {
  const suite::Options options = suite::ParseOptions(argc, argv);
  if (!options.error.empty()) {
    std::fprintf(stderr, "[ERROR] %s\nusage: suite_peer <suite.gba> [--groups 1,8] [--failures] [--min 1=120]\n",
                 options.error.c_str());
    return kUsageStatus;
  }
  mLogger silent = {DiscardLog, nullptr};
  mLogSetDefaultLogger(&silent);
  return suite::RunAndReport(options, "libmgba", [&options]() -> std::unique_ptr<PeerMachine> {
    auto machine = std::make_unique<PeerMachine>();
    if (machine->Load(options.file.c_str())) return machine;
    std::fprintf(stderr, "[ERROR] libmgba cannot load %s\n", options.file.c_str());
    return nullptr;
  });
}
