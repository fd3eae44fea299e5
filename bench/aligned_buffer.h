// Buffers on 64-byte boundaries for the benchmarks. memcpy's speed depends
// on how source and destination sit against each other: with every buffer
// aligned alike, the baseline is memcpy at its best, never a slow case that
// would flatter what is measured beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

template <class T>
class AlignedBuffer {
 public:
  explicit AlignedBuffer(size_t count) : storage_(count * sizeof(T) + 64, 0) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(storage_.data());
    data_ = reinterpret_cast<T*>((at + 63) & ~static_cast<uintptr_t>(63));
    size_ = count;
  }
  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  T& operator[](size_t k) { return data_[k]; }

 private:
  std::vector<uint8_t> storage_;
  T* data_;
  size_t size_;
};

}  // namespace bench
