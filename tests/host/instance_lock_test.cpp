// One copy per game folder: the lock is held by one owner at a time, is
// free again as soon as its owner goes (also a killed process), and a folder
// where no file can be made does not stop the game.
#include "runtime/host/app/instance_lock.h"

#include <gtest/gtest.h>

#include <filesystem>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace gba {
namespace {

namespace fs = std::filesystem;

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("velmora_lock_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(InstanceLockTest, OneHolderAtATimeAndFreeOnceItGoes) {
  {
    const InstanceLock first(dir_);
    EXPECT_EQ(first.state(), InstanceLock::State::Held);
    const InstanceLock second(dir_);
    EXPECT_EQ(second.state(), InstanceLock::State::Taken);
    // Another folder is another game.
    fs::create_directories(dir_ / "other");
    EXPECT_EQ(InstanceLock(dir_ / "other").state(), InstanceLock::State::Held);
  }
  EXPECT_EQ(InstanceLock(dir_).state(), InstanceLock::State::Held);
}

TEST_F(InstanceLockTest, AMissingFolderDoesNotClaimAnotherCopy) {
  EXPECT_EQ(InstanceLock(dir_ / "absent").state(), InstanceLock::State::Unlockable);
}

#if !defined(_WIN32)
TEST_F(InstanceLockTest, TheLockDiesWithAKilledProcess) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const InstanceLock held(dir_);
    const char state = held.state() == InstanceLock::State::Held ? 'y' : 'n';
    (void)!write(ready[1], &state, 1);
    pause();
    _exit(0);
  }
  char state = 0;
  ASSERT_EQ(read(ready[0], &state, 1), 1);
  EXPECT_EQ(state, 'y');
  EXPECT_EQ(InstanceLock(dir_).state(), InstanceLock::State::Taken);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(InstanceLock(dir_).state(), InstanceLock::State::Held);
}
#endif

}  // namespace
}  // namespace gba
