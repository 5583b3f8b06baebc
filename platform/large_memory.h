// Memory for a program's large working buffers (megabytes): one mapping,
// zero-filled, asked to be backed by huge pages where the system allows, so
// first use costs a few page faults instead of one per 4 KiB page.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class LargeMemory {
 public:
  LargeMemory() = default;
  ~LargeMemory();
  LargeMemory(const LargeMemory&) = delete;
  LargeMemory& operator=(const LargeMemory&) = delete;

  // At least `size` bytes (any memory held before is released first): false
  // when the system has none to give.
  bool map(std::size_t size);
  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void release();
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform
