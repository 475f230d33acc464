#include "runtime/core/exec_memory.h"

#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace gba {
namespace {

// Protection changes apply to whole host pages.
constexpr std::size_t kHostPageSize = 4096;

#if defined(_WIN32)

void* MapWritable(std::size_t size) {
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

bool ProtectExecutable(void* p, std::size_t size) {
  DWORD previous = 0;
  if (!VirtualProtect(p, size, PAGE_EXECUTE_READ, &previous)) return false;
  FlushInstructionCache(GetCurrentProcess(), p, size);
  return true;
}

bool ProtectWritable(void* p, std::size_t size) {
  DWORD previous = 0;
  return VirtualProtect(p, size, PAGE_READWRITE, &previous) != 0;
}

void Unmap(void* p, std::size_t) { VirtualFree(p, 0, MEM_RELEASE); }

#else

void* MapWritable(std::size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool ProtectExecutable(void* p, std::size_t size) {
  if (mprotect(p, size, PROT_READ | PROT_EXEC) != 0) return false;
  char* begin = static_cast<char*>(p);
  __builtin___clear_cache(begin, begin + size);
  return true;
}

bool ProtectWritable(void* p, std::size_t size) { return mprotect(p, size, PROT_READ | PROT_WRITE) == 0; }

void Unmap(void* p, std::size_t size) { munmap(p, size); }

#endif

// The whole host pages covering [offset, offset + size) of a block whose start
// is page-aligned; false when the range is empty or leaves the block.
bool PageRange(std::size_t blockSize, std::size_t offset, std::size_t size, std::size_t& begin,
               std::size_t& length) {
  if (size == 0 || offset > blockSize || size > blockSize - offset) return false;
  begin = offset / kHostPageSize * kHostPageSize;
  length = offset + size - begin;
  return true;
}

}  // namespace

ExecutableBlock::~ExecutableBlock() { Release(); }

ExecutableBlock::ExecutableBlock(ExecutableBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ExecutableBlock& ExecutableBlock::operator=(ExecutableBlock&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

ExecutableBlock ExecutableBlock::Allocate(std::size_t size) {
  if (size == 0) return {};
  void* p = MapWritable(size);
  if (p == nullptr) return {};
  return ExecutableBlock(static_cast<u8*>(p), size);
}

bool ExecutableBlock::MakeExecutable() { return !empty() && ProtectExecutable(data_, size_); }

bool ExecutableBlock::MakeExecutable(std::size_t offset, std::size_t size) {
  std::size_t begin = 0, length = 0;
  return !empty() && PageRange(size_, offset, size, begin, length) && ProtectExecutable(data_ + begin, length);
}

bool ExecutableBlock::MakeWritable(std::size_t offset, std::size_t size) {
  std::size_t begin = 0, length = 0;
  return !empty() && PageRange(size_, offset, size, begin, length) && ProtectWritable(data_ + begin, length);
}

void ExecutableBlock::Release() {
  if (data_ != nullptr) Unmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

FileCodeMapping::~FileCodeMapping() { Release(); }

FileCodeMapping::FileCodeMapping(FileCodeMapping&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

FileCodeMapping& FileCodeMapping::operator=(FileCodeMapping&& other) noexcept {
  if (this != &other) {
    Release();
    base_ = std::exchange(other.base_, nullptr);
    length_ = std::exchange(other.length_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

#if defined(_WIN32)

FileCodeMapping FileCodeMapping::Map(int, u64, std::size_t) { return {}; }

void FileCodeMapping::Release() {}

#else

FileCodeMapping FileCodeMapping::Map(int fd, u64 offset, std::size_t size) {
  FileCodeMapping m;
  if (fd < 0 || size == 0) return m;
  const u64 pageStart = offset / kHostPageSize * kHostPageSize;
  const std::size_t lead = static_cast<std::size_t>(offset - pageStart);
  void* p = mmap(nullptr, lead + size, PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, static_cast<off_t>(pageStart));
  if (p == MAP_FAILED) return m;
  m.base_ = static_cast<u8*>(p);
  m.length_ = lead + size;
  m.data_ = m.base_ + lead;
  m.size_ = size;
  return m;
}

void FileCodeMapping::Release() {
  if (base_ != nullptr) munmap(base_, length_);
  base_ = nullptr;
  length_ = 0;
  data_ = nullptr;
  size_ = 0;
}

#endif

}  // namespace gba
