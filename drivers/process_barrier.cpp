#include "drivers/process_barrier.h"

#include <windows.h>

namespace {

// FlushProcessWriteBuffers is the system's own barrier, but some
// environments the plug-in runs in (Wine 8) leave it empty. A change of a
// page's protection reaches every processor that may hold the page's
// translation, which are those running the process's threads, by an
// interrupt that serialises each of them; so after writing to a page of its
// own and taking its access away, the caller knows every other thread has
// passed a full fence. The system's barrier does the same thing inside.
struct BarrierPage {
  void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  // Only one change of protection at a time, so that each caller's own
  // write and removal happen in order.
  SRWLOCK lock = SRWLOCK_INIT;
};

// Made when the module loads, so that no streaming thread ever allocates it.
BarrierPage theBarrierPage;

BarrierPage& barrierPage() { return theBarrierPage; }

}  // namespace

bool processWideBarrierExists() { return barrierPage().page != nullptr; }

bool processWideBarrier() {
  FlushProcessWriteBuffers();
  BarrierPage& barrier = barrierPage();
  if (!barrier.page) return false;
  AcquireSRWLockExclusive(&barrier.lock);
  DWORD was = 0;
  bool done = VirtualProtect(barrier.page, 4096, PAGE_READWRITE, &was) != 0;
  if (done) {
    // The write makes the page's translation present, so that taking the
    // access away must reach the other processors.
    InterlockedIncrement(static_cast<volatile LONG*>(barrier.page));
    done = VirtualProtect(barrier.page, 4096, PAGE_NOACCESS, &was) != 0;
  }
  ReleaseSRWLockExclusive(&barrier.lock);
  return done;
}
