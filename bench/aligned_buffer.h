// Buffers for the benchmarks, placed so that memcpy is never timed in one of
// its slow cases: a misaligned pair, or source and destination a multiple of
// 4 KiB apart (or nearly), where a load may wait on an earlier store to
// another address with the same low 12 bits. A baseline slowed so would
// flatter what is measured beside it, so every buffer starts on a 64-byte
// boundary, sources at the start of a 4 KiB page and destinations half a
// page in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

enum class Placement { kSource = 0, kDestination = 2048 };

template <class T>
class AlignedBuffer {
 public:
  explicit AlignedBuffer(size_t count, Placement placement = Placement::kDestination)
      : storage_(count * sizeof(T) + 8192, 0), size_(count) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(storage_.data());
    const uintptr_t page = (at + 4095) & ~static_cast<uintptr_t>(4095);
    data_ = reinterpret_cast<T*>(page + static_cast<uintptr_t>(placement));
  }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer(AlignedBuffer&&) = default;  // the storage, and so data_, stay where they are
  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  T& operator[](size_t k) { return data_[k]; }

 private:
  std::vector<uint8_t> storage_;
  size_t size_;
  T* data_;
};

}  // namespace bench
