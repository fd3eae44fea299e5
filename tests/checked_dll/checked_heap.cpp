// The plug-in's memory as the checked build of the DLL manages it: every
// block freed through operator delete is filled with a pattern and held
// back for a while before it really goes. A pointer still used after its
// block was freed reads the pattern (and faults on it), and a write into a
// freed block spoils the pattern, which is found when the block leaves the
// quarantine or when the host asks.
#include <windows.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr unsigned char kFreedByte = 0xDD;
constexpr int kQuarantine = 512;
// Big blocks are checked only in their first bytes: a full pass each time
// would make the stress tests too slow to run often.
constexpr size_t kCheckedBytes = 1 << 16;

struct Held {
  void* block;
  size_t size;
};

Held held[kQuarantine];
int nextSlot = 0;
std::atomic<int> faults{0};
std::atomic_flag busy = ATOMIC_FLAG_INIT;

struct Hold {
  Hold() {
    while (busy.test_and_set(std::memory_order_acquire)) Sleep(0);
  }
  ~Hold() { busy.clear(std::memory_order_release); }
};

bool intact(const Held& h) {
  const unsigned char* bytes = static_cast<const unsigned char*>(h.block);
  const size_t n = h.size < kCheckedBytes ? h.size : kCheckedBytes;
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] != kFreedByte) return false;
  }
  return true;
}

void checkAndFree(Held& h) {
  if (!h.block) return;
  if (!intact(h)) {
    ++faults;
    std::fprintf(stderr, "checked heap: a block of %u bytes was written after it was freed\n",
                 static_cast<unsigned>(h.size));
  }
  std::free(h.block);
  h.block = nullptr;
}

void* allocate(size_t size) {
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  return block;
}

void release(void* block) {
  if (!block) return;
  const size_t size = _msize(block);
  std::memset(block, kFreedByte, size);
  Hold hold;
  checkAndFree(held[nextSlot]);
  held[nextSlot] = Held{block, size};
  nextSlot = (nextSlot + 1) % kQuarantine;
}

}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, size_t) noexcept { release(block); }
void operator delete[](void* block, size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }

// Checks every block still held; answers the writes after free found so far.
extern "C" int __cdecl CheckedHeapFaults() {
  Hold hold;
  for (Held& h : held) {
    if (h.block && !intact(h)) {
      ++faults;
      std::fprintf(stderr, "checked heap: a held block of %u bytes was written after it was freed\n",
                   static_cast<unsigned>(h.size));
      std::memset(h.block, kFreedByte, h.size);
    }
  }
  return faults.load();
}
