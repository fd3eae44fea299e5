// Where the module's thread-local variables live. The compiler reaches each
// through __emutls_get_address; the C runtime's version of it keeps every
// thread's variables in a key of the thread runtime, which makes a state of
// its own for each host thread that touches one, and keys that make two
// semaphores and heap of their own for the process, none of it ever given
// back. This version keeps a thread's variables in one block on one system
// TLS slot: the block goes at the thread's end, and at the module's unload
// every block still there goes.
#include "plugin/thread_locals.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "plugin/slim_lock.h"

// The compiler's record of one thread-local variable.
struct __emutls_object {
  uintptr_t size;
  uintptr_t align;
  std::atomic<uintptr_t> number;  // 1, 2 ... once given; 0 before
  void* initial;                  // its first value, or null for zeros
};
static_assert(sizeof(__emutls_object) == 4 * sizeof(void*), "the compiler's layout");

namespace {

// One thread's variables: a variable's storage at slots[number - 1], made at
// its first use on the thread.
struct ThreadBlock {
  ThreadBlock* next;  // every thread's block, under the lock
  DWORD thread;
  uintptr_t count;
  void* slots[1];
};

SRWLOCK blocksLock = SRWLOCK_INIT;
ThreadBlock* blocks = nullptr;
uintptr_t numbersGiven = 0;                      // under the lock
std::atomic<DWORD> slotPlusOne{0};               // the TLS slot, plus one (0: none yet)

size_t blockBytes(uintptr_t count) { return sizeof(ThreadBlock) + (count - 1) * sizeof(void*); }

// A variable's storage, aligned as asked, with the allocation's own address
// just before it.
void* makeStorage(const __emutls_object& object) {
  const uintptr_t align = object.align > sizeof(void*) ? object.align : sizeof(void*);
  void* raw = std::malloc(object.size + align + sizeof(void*));
  if (!raw) std::abort();
  const uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + align - 1) & ~(align - 1);
  void* storage = reinterpret_cast<void*>(at);
  static_cast<void**>(storage)[-1] = raw;
  if (object.initial) {
    std::memcpy(storage, object.initial, object.size);
  } else {
    std::memset(storage, 0, object.size);
  }
  return storage;
}

void freeBlock(ThreadBlock* block) {
  for (uintptr_t k = 0; k < block->count; ++k) {
    if (block->slots[k]) std::free(static_cast<void**>(block->slots[k])[-1]);
  }
  std::free(block);
}

void unlink(ThreadBlock* block) {
  for (ThreadBlock** at = &blocks; *at; at = &(*at)->next) {
    if (*at == block) {
      *at = block->next;
      return;
    }
  }
}

DWORD theSlot() {
  const DWORD plusOne = slotPlusOne.load();
  if (plusOne) return plusOne - 1;
  SlimLockHold lock(blocksLock);
  if (!slotPlusOne.load()) {
    const DWORD slot = TlsAlloc();
    if (slot == TLS_OUT_OF_INDEXES) std::abort();
    slotPlusOne = slot + 1;
  }
  return slotPlusOne.load() - 1;
}

// This thread's block, grown to hold `number`.
ThreadBlock* blockHolding(DWORD slot, uintptr_t number) {
  auto* block = static_cast<ThreadBlock*>(TlsGetValue(slot));
  if (block && number <= block->count) return block;
  const uintptr_t count = number + 8;
  auto* grown = static_cast<ThreadBlock*>(std::calloc(1, blockBytes(count)));
  if (!grown) std::abort();
  grown->thread = GetCurrentThreadId();
  grown->count = count;
  SlimLockHold lock(blocksLock);
  if (block) {
    std::memcpy(grown->slots, block->slots, block->count * sizeof(void*));
    unlink(block);
    std::free(block);
  }
  grown->next = blocks;
  blocks = grown;
  if (!TlsSetValue(slot, grown)) std::abort();
  return grown;
}

}  // namespace

extern "C" {

void* __emutls_get_address(__emutls_object* object) {
  uintptr_t number = object->number.load(std::memory_order_acquire);
  if (number == 0) {
    SlimLockHold lock(blocksLock);
    number = object->number.load();
    if (number == 0) object->number.store(number = ++numbersGiven, std::memory_order_release);
  }
  ThreadBlock* block = blockHolding(theSlot(), number);
  void*& storage = block->slots[number - 1];
  if (!storage) storage = makeStorage(*object);
  return storage;
}

// Called by the module's start for each variable defined as common.
void __emutls_register_common(__emutls_object* object, uintptr_t size, uintptr_t align,
                              void* initial) {
  if (object->size < size) {
    object->size = size;
    object->initial = nullptr;
  }
  if (object->align < align) object->align = align;
  if (initial && size == object->size) object->initial = initial;
}

}  // extern "C"

void endThreadLocalsOfThisThread() {
  const DWORD plusOne = slotPlusOne.load();
  if (!plusOne) return;
  auto* block = static_cast<ThreadBlock*>(TlsGetValue(plusOne - 1));
  if (!block) return;
  TlsSetValue(plusOne - 1, nullptr);
  {
    SlimLockHold lock(blocksLock);
    unlink(block);
  }
  freeBlock(block);
}

void endEveryThreadsLocals() {
  ThreadBlock* left = nullptr;
  {
    SlimLockHold lock(blocksLock);
    left = blocks;
    blocks = nullptr;
  }
  while (left) {
    ThreadBlock* next = left->next;
    freeBlock(left);
    left = next;
  }
  slotPlusOne = 0;
}
