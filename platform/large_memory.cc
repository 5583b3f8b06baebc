#include "platform/large_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {

namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;

}  // namespace

LargeMemory::~LargeMemory() { release(); }

void LargeMemory::release() {
  if (data_ != nullptr) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

bool LargeMemory::map(std::size_t size) {
  release();
  const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  // One huge page more than asked, so that a start on a huge page boundary
  // lies inside; the parts before and after it are given back.
  void* p = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  auto* raw = static_cast<std::uint8_t*>(p);
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw);
  const std::size_t head = (kHugePage - at % kHugePage) % kHugePage;
  if (head != 0) munmap(raw, head);
  if (kHugePage - head != 0) munmap(raw + head + rounded, kHugePage - head);
  data_ = raw + head;
  size_ = rounded;
  madvise(data_, size_, MADV_HUGEPAGE);  // advice only: without it the memory is the same
  return true;
}

}  // namespace platform
