#include "common/file_replace.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace gba {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTemporarySuffix = ".tmp";

// Errors of our own for what the system has no code for.
enum class FileError { NotRegular = 1 };

class FileErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "file"; }
  std::string message(int) const override { return "not a regular file"; }
};

std::error_code MakeError(FileError e) {
  static const FileErrorCategory category;
  return {static_cast<int>(e), category};
}

#if defined(_WIN32)

// Windows error codes with the system's own text for them (the C library's
// table knows only its errno values).
class WindowsErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }
  std::string message(int code) const override {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string utf8;
    if (length > 0) {
      const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
      utf8.resize(static_cast<std::size_t>(bytes));
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), bytes, nullptr, nullptr);
    }
    LocalFree(text);
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ' || utf8.back() == '.')) {
      utf8.pop_back();
    }
    return utf8.empty() ? "error " + std::to_string(code) : utf8;
  }
};

std::error_code LastError() {
  // Read before anything else: the first use of the category's static may
  // itself call the system and clear it.
  const DWORD code = GetLastError();
  static const WindowsErrorCategory category;
  return {static_cast<int>(code), category};
}

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  bool Close() {
    const bool ok = CloseHandle(h) != 0;
    h = INVALID_HANDLE_VALUE;
    return ok;
  }
};

std::error_code WriteAll(HANDLE h, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, data, chunk, &written, nullptr)) return LastError();
    data += written;
    size -= written;
  }
  return {};
}

// Exclusive creation: CREATE_NEW fails on any existing name, a link included.
HANDLE CreateNew(const fs::path& path) {
  return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The path the system resolves an open file to ("\\?\C:\...").
std::wstring FinalPath(HANDLE h) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(n + 1);
  }
}

// Removes the file at `path` only when the name is the file itself. Some
// systems (Wine, with a Unix link) open and delete what a link points to;
// a name that resolves elsewhere is left alone.
bool RemoveOwnFile(const fs::path& path) {
  Handle file{CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) return false;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  Handle dir{CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (dir.h == INVALID_HANDLE_VALUE) return false;
  const std::wstring expected = FinalPath(dir.h) + L"\\" + path.filename().native();
  const std::wstring actual = FinalPath(file.h);
  if (actual.empty() || CompareStringOrdinal(actual.c_str(), -1, expected.c_str(), -1, TRUE) != CSTR_EQUAL) return false;
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(file.h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// A fresh file at `tmp`; a leftover file of that name is removed first, a
// name that is not a plain file of its own is refused.
std::error_code CreateTemporary(const fs::path& tmp, Handle& file) {
  file.h = CreateNew(tmp);
  if (file.h != INVALID_HANDLE_VALUE) return {};
  const std::error_code error = LastError();
  if (error.value() != ERROR_FILE_EXISTS || !RemoveOwnFile(tmp)) return error;
  file.h = CreateNew(tmp);
  return file.h == INVALID_HANDLE_VALUE ? LastError() : std::error_code{};
}

std::error_code FillAndClose(Handle& file, const std::uint8_t* data, std::size_t size) {
  if (const std::error_code e = WriteAll(file.h, data, size)) return e;
  if (!FlushFileBuffers(file.h)) return LastError();
  if (!file.Close()) return LastError();
  return {};
}

// A reader that has the file open (another copy of the game starting, a
// virus scanner) refuses the replacement for a moment: a few short retries
// wait for it before the write counts as failed.
std::error_code RenameOver(const fs::path& from, const fs::path& to) {
  constexpr int kAttempts = 5;
  constexpr DWORD kPauseMs = 10;
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    const DWORD code = GetLastError();
    const bool held = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
    if (!held || attempt == kAttempts) {
      SetLastError(code);
      return LastError();
    }
    Sleep(kPauseMs);
  }
}

bool RemoveName(const fs::path& path) { return RemoveOwnFile(path); }

using File = Handle;
bool NameTaken(const std::error_code& e) { return e.value() == ERROR_FILE_EXISTS; }

#else

std::error_code LastError() { return {errno, std::generic_category()}; }

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  bool Close() {
    const int result = ::close(fd);
    fd = -1;
    return result == 0;
  }
};

std::error_code WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

int CreateNew(const fs::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// A fresh file at `tmp`; whatever had that name (a leftover, or a link:
// unlinking removes the link itself) is removed first.
std::error_code CreateTemporary(const fs::path& tmp, Descriptor& file) {
  file.fd = CreateNew(tmp);
  if (file.fd >= 0) return {};
  const std::error_code error = LastError();
  if (error.value() != EEXIST || ::unlink(tmp.c_str()) != 0) return error;
  file.fd = CreateNew(tmp);
  return file.fd < 0 ? LastError() : std::error_code{};
}

std::error_code FillAndClose(Descriptor& file, const std::uint8_t* data, std::size_t size) {
  if (const std::error_code e = WriteAll(file.fd, data, size)) return e;
  if (::fsync(file.fd) != 0) return LastError();
  if (!file.Close()) return LastError();
  return {};
}

// The rename itself reaches the storage device once the folder is synced.
void SyncFolder(const fs::path& file) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  Descriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd >= 0) ::fsync(dir.fd);
}

std::error_code RenameOver(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return LastError();
  SyncFolder(to);
  return {};
}

bool RemoveName(const fs::path& path) { return ::unlink(path.c_str()) == 0; }

using File = Descriptor;
bool NameTaken(const std::error_code& e) { return e.value() == EEXIST; }

#endif

// Names a process tries in turn when one is taken by something it may not remove.
constexpr std::uint32_t kTemporaryNamesPerProcess = 8;

FileResult Replace(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  const std::uint32_t pid = CurrentProcessId();
  fs::path tmp;
  std::error_code error;
  {
    File file;
    for (std::uint32_t k = 0; k < kTemporaryNamesPerProcess; ++k) {
      tmp = TemporaryPathFor(path, pid, k);
      error = CreateTemporary(tmp, file);
      if (!NameTaken(error)) break;
    }
    if (error) return {error};
    error = FillAndClose(file, data, size);
  }  // closed before it is renamed or removed
  if (!error) error = RenameOver(tmp, path);
  if (error) RemoveName(tmp);
  return {error};
}

using NativeString = fs::path::string_type;

// The process id in "<name>.<pid>.tmp" when `candidate` is such a name for
// `name`. Names are compared in the system's own form, so no conversion can fail.
std::optional<std::uint32_t> TemporaryOwner(const NativeString& name, const NativeString& candidate) {
  const std::size_t first = name.size() + 1;
  const std::size_t suffix = kTemporarySuffix.size();
  if (candidate.size() <= first + suffix || candidate.compare(0, name.size(), name) != 0 ||
      candidate[name.size()] != '.') {
    return std::nullopt;
  }
  const std::size_t last = candidate.size() - suffix;
  for (std::size_t i = 0; i < suffix; ++i) {
    if (candidate[last + i] != static_cast<NativeString::value_type>(kTemporarySuffix[i])) return std::nullopt;
  }
  // "<pid>" or "<pid>.<k>"
  std::uint64_t pid = 0;
  std::size_t i = first;
  for (; i < last && candidate[i] != '.'; ++i) {
    const auto c = candidate[i];
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
    if (pid > UINT32_MAX) return std::nullopt;
  }
  if (i == first) return std::nullopt;
  if (i < last) {
    if (i + 1 == last) return std::nullopt;
    for (++i; i < last; ++i) {
      if (candidate[i] < '0' || candidate[i] > '9') return std::nullopt;
    }
  }
  return static_cast<std::uint32_t>(pid);
}

}  // namespace

bool MoveFileOver(const fs::path& from, const fs::path& to) { return !RenameOver(from, to); }

fs::path TemporaryPathFor(const fs::path& path, std::uint32_t pid, std::uint32_t k) {
  fs::path tmp = path;
  tmp += "." + std::to_string(pid);
  if (k > 0) tmp += "." + std::to_string(k);
  tmp += kTemporarySuffix;
  return tmp;
}

std::uint32_t CurrentProcessId() {
#if defined(_WIN32)
  return GetCurrentProcessId();
#else
  return static_cast<std::uint32_t>(::getpid());
#endif
}

bool ProcessRunning(std::uint32_t pid) {
#if defined(_WIN32)
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
#else
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

FileResult ReplaceFileContents(const fs::path& path, std::span<const std::uint8_t> bytes) {
  return Replace(path, bytes.data(), bytes.size());
}

FileResult ReplaceFileContents(const fs::path& path, std::string_view text) {
  return Replace(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

FileResult WriteFileContents(const fs::path& path, std::span<const std::uint8_t> bytes) {
#if defined(_WIN32)
  Handle file{CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) return {LastError()};
  if (const std::error_code e = WriteAll(file.h, bytes.data(), bytes.size())) return {e};
  if (!file.Close()) return {LastError()};
#else
  Descriptor file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (file.fd < 0) return {LastError()};
  if (const std::error_code e = WriteAll(file.fd, bytes.data(), bytes.size())) return {e};
  if (!file.Close()) return {LastError()};
#endif
  return {};
}

int RemoveStaleTemporaries(const fs::path& path) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const NativeString name = path.filename().native();
  NativeString legacyName = name;
  for (char c : kTemporarySuffix) legacyName.push_back(static_cast<NativeString::value_type>(c));
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  int removed = 0;
  const std::uint32_t self = CurrentProcessId();
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const NativeString candidate = it->path().filename().native();
    const auto owner = TemporaryOwner(name, candidate);
    const bool legacy = candidate == legacyName;
    if (!legacy && !(owner && *owner != self && !ProcessRunning(*owner))) continue;
    std::error_code ignored;
    if (fs::is_directory(fs::symlink_status(it->path(), ignored))) continue;
    if (RemoveName(it->path())) ++removed;
  }
  return removed;
}

FileContents ReadFileContents(const fs::path& path, std::uintmax_t maxSize) {
  FileContents out;
  auto failed = [&out](std::error_code error) {
    out.status = ReadStatus::Failed;
    out.error = error;
    return std::move(out);
  };
#if defined(_WIN32)
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return out;
    return failed(LastError());
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return failed(std::make_error_code(std::errc::is_a_directory));
  Handle file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) return failed(LastError());
  if (GetFileType(file.h) != FILE_TYPE_DISK) return failed(MakeError(FileError::NotRegular));
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.h, &size)) return failed(LastError());
  out.size = static_cast<std::uintmax_t>(size.QuadPart);
#else
  // Without waiting on a pipe or device at the path.
  Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) {
    if (errno == ENOENT) return out;
    return failed(LastError());
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return failed(LastError());
  if (S_ISDIR(info.st_mode)) return failed(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(info.st_mode)) return failed(MakeError(FileError::NotRegular));
  out.size = static_cast<std::uintmax_t>(info.st_size);
#endif
  if (out.size > maxSize) {
    out.status = ReadStatus::TooLarge;
    return out;
  }
  out.bytes.resize(static_cast<std::size_t>(out.size));
  std::size_t done = 0;
  while (done < out.bytes.size()) {
#if defined(_WIN32)
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(out.bytes.size() - done, 1u << 30));
    if (!ReadFile(file.h, out.bytes.data() + done, chunk, &got, nullptr)) return failed(LastError());
#else
    const ssize_t got = ::read(file.fd, out.bytes.data() + done, out.bytes.size() - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return failed(LastError());
    }
#endif
    if (got == 0) break;  // the file shrank while it was read
    done += static_cast<std::size_t>(got);
  }
  out.bytes.resize(done);
  out.size = done;
  out.status = ReadStatus::Ok;
  return out;
}

}  // namespace gba
