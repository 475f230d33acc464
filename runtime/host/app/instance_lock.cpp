#include "runtime/host/app/instance_lock.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace gba {

#if defined(_WIN32)

InstanceLock::InstanceLock(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kFileName;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  OVERLAPPED at{};
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    file_ = file;
    state_ = State::Held;
    return;
  }
  const DWORD error = GetLastError();
  CloseHandle(file);
  state_ = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? State::Taken : State::Unlockable;
}

InstanceLock::~InstanceLock() {
  if (file_) CloseHandle(static_cast<HANDLE>(file_));  // closing drops the lock
}

namespace {

// Nobody reads standard error: there is none (started from the desktop), or
// it is a console window of this process alone that closes as it ends.
// Redirected to a file or a pipe, or a shared console, it is read.
bool StandardErrorUnseen() {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return true;
  if (GetFileType(error) != FILE_TYPE_CHAR) return false;
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

}  // namespace

void ReportAlreadyRunning(const std::string& text) {
  std::fprintf(stderr, "[ERROR] %s\n", text.c_str());
  // A message box waits for the user, so only where nothing else shows the text.
  if (StandardErrorUnseen()) MessageBoxA(nullptr, text.c_str(), "Velmora", MB_OK | MB_ICONINFORMATION);
}

#else

InstanceLock::InstanceLock(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kFileName;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    fd_ = fd;
    state_ = State::Held;
    return;
  }
  const int error = errno;
  close(fd);
  state_ = error == EWOULDBLOCK ? State::Taken : State::Unlockable;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);  // closing drops the lock
}

void ReportAlreadyRunning(const std::string& text) { std::fprintf(stderr, "[ERROR] %s\n", text.c_str()); }

#endif

}  // namespace gba
