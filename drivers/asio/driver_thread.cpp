#include "drivers/asio/driver_thread.h"

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <new>

namespace driver_thread {
namespace {

struct Job {
  Work work;
  void* context;
  HANDLE done;  // null for posted work, which is freed once it has run
  bool quit;
  Job* next;
};

// One life of the thread, from its making to its end. The thread frees it;
// the queue is touched only under the lock below.
struct Incarnation {
  HANDLE wake;  // auto-reset: set for every job queued
  HMODULE module;
  Job* head;
  Job* tail;
  std::atomic<bool> apartment;
};

// The ids of the driver threads alive: the current one and any that still
// finish their last work after their end was asked for. No thread_local:
// the runtime's per-thread storage would be made on every host thread that
// asks, and kept there.
constexpr int kThreadSlots = 4;
std::atomic<DWORD> liveThreadIds[kThreadSlots];

void registerThisThread(DWORD id) {
  for (std::atomic<DWORD>& slot : liveThreadIds) {
    DWORD none = 0;
    if (slot.compare_exchange_strong(none, id)) return;
  }
}

void unregisterThisThread(DWORD id) {
  for (std::atomic<DWORD>& slot : liveThreadIds) {
    DWORD mine = id;
    if (slot.compare_exchange_strong(mine, 0)) return;
  }
}

bool isDriverThread(DWORD id) {
  for (const std::atomic<DWORD>& slot : liveThreadIds) {
    if (slot.load() == id) return true;
  }
  return false;
}

// The queue's lock, held only for a few pointer moves: a spin that yields.
// Neither a critical section nor a slim lock: in Wine the first wait for
// either makes a handle that stays (one for the lock, or one for the
// process), which a run's handle count would see at a random moment.
std::atomic_flag queueLock = ATOMIC_FLAG_INIT;

// Under queueLock: the thread that takes new work, and its handle.
Incarnation* current = nullptr;
HANDLE currentHandle = nullptr;

struct Held {
  Held() {
    for (int spins = 0; queueLock.test_and_set(std::memory_order_acquire); ++spins) {
      Sleep(spins < 64 ? 0 : 1);
    }
  }
  ~Held() { queueLock.clear(std::memory_order_release); }
};

Job* takeJob(Incarnation& self) {
  Held held;
  Job* job = self.head;
  if (job) {
    self.head = job->next;
    if (!self.head) self.tail = nullptr;
  }
  return job;
}

// Runs what is queued; false once the end was asked for.
bool drain(Incarnation& self) {
  while (Job* job = takeJob(self)) {
    if (job->quit) {
      delete job;
      return false;
    }
    job->work(job->context);
    if (job->done) {
      SetEvent(job->done);
    } else {
      delete job;
    }
  }
  return true;
}

// Dispatches everything the thread's windows and the driver posted. A quit
// posted by a driver ends nothing: the thread ends only when asked.
void pumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

DWORD WINAPI threadMain(void* parameter) {
  Incarnation& self = *static_cast<Incarnation*>(parameter);
  const DWORD id = GetCurrentThreadId();
  registerThisThread(id);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  self.apartment = SUCCEEDED(com);
  // Work arrives through the event, not as messages: a modal loop inside a
  // driver's call (its control panel) would take thread messages and lose
  // them; the event waits until that call has returned.
  for (;;) {
    const DWORD woken =
        MsgWaitForMultipleObjectsEx(1, &self.wake, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woken == WAIT_OBJECT_0) {
      if (!drain(self)) break;
    } else if (woken == WAIT_OBJECT_0 + 1) {
      pumpMessages();
    } else {
      // The wait itself failed: work is still served, messages wait.
      WaitForSingleObject(self.wake, 10);
      if (!drain(self)) break;
    }
  }
  pumpMessages();
  if (SUCCEEDED(com)) CoUninitialize();
  unregisterThisThread(id);
  const HMODULE module = self.module;
  CloseHandle(self.wake);
  delete &self;
  FreeLibraryAndExitThread(module, 0);
  return 0;
}

// Under queueLock.
Incarnation* startThread() {
  Incarnation* self = new (std::nothrow) Incarnation{nullptr, nullptr, nullptr, nullptr, {false}};
  if (!self) return nullptr;
  self->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // The module stays loaded while the thread runs in it.
  const bool pinned = GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                         reinterpret_cast<LPCWSTR>(&threadMain), &self->module) != 0;
  HANDLE thread = nullptr;
  if (self->wake && pinned) thread = CreateThread(nullptr, 0, &threadMain, self, 0, nullptr);
  if (!thread) {
    if (pinned) FreeLibrary(self->module);
    if (self->wake) CloseHandle(self->wake);
    delete self;
    return nullptr;
  }
  current = self;
  currentHandle = thread;
  return self;
}

bool enqueue(Job* job) {
  Held held;
  if (!current && !startThread()) return false;
  job->next = nullptr;
  if (current->tail) {
    current->tail->next = job;
  } else {
    current->head = job;
  }
  current->tail = job;
  SetEvent(current->wake);
  return true;
}

// Waits for `handle`, serving messages sent to this thread's windows in the
// meantime: a driver may send to a window of the calling thread, which
// would otherwise wait for a thread that waits for it. With pumpAll, posted
// messages are dispatched too; a quit is kept for the thread's own loop.
// False when `limitMs` passed first.
bool waitServingSends(HANDLE handle, bool pumpAll = false, DWORD limitMs = INFINITE) {
  bool quitTaken = false;
  WPARAM quitCode = 0;
  const ULONGLONG deadline = GetTickCount64() + limitMs;
  bool signalled = true;
  for (;;) {
    DWORD wait = INFINITE;
    if (limitMs != INFINITE) {
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) {
        signalled = WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
        break;
      }
      wait = static_cast<DWORD>(deadline - now);
    }
    const DWORD woken = MsgWaitForMultipleObjectsEx(
        1, &handle, wait, pumpAll ? QS_ALLINPUT : QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
    if (woken == WAIT_OBJECT_0) break;
    if (woken == WAIT_TIMEOUT) continue;
    if (woken == WAIT_OBJECT_0 + 1) {
      MSG message;
      if (!pumpAll) {
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        continue;
      }
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
          quitTaken = true;
          quitCode = message.wParam;
          continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
      continue;
    }
    // The wait itself failed: the handle alone, for what is left of the
    // bound.
    signalled = WaitForSingleObject(handle, wait) == WAIT_OBJECT_0;
    break;
  }
  if (quitTaken) PostQuitMessage(static_cast<int>(quitCode));
  return signalled;
}

}  // namespace

bool onDriverThread() { return isDriverThread(GetCurrentThreadId()); }

namespace {
bool callWaiting(Work work, void* context, bool pumpAll) {
  if (onDriverThread()) {
    work(context);
    return true;
  }
  Job job{work, context, CreateEventW(nullptr, TRUE, FALSE, nullptr), false, nullptr};
  if (!job.done) return false;
  const bool queued = enqueue(&job);
  if (queued) waitServingSends(job.done, pumpAll);
  CloseHandle(job.done);
  return queued;
}
}  // namespace

bool call(Work work, void* context) { return callWaiting(work, context, false); }
bool callPumping(Work work, void* context) { return callWaiting(work, context, true); }

namespace {
// A call whose caller may stop waiting: the caller and the thread each hold
// it, and whichever lets go last frees it.
struct BoundedCall {
  Work work;
  void* context;
  HANDLE done;
  std::atomic<int> holders;
};

void letGo(BoundedCall* call) {
  if (call->holders.fetch_sub(1) != 1) return;
  CloseHandle(call->done);
  delete call;
}

void runBounded(void* context) {
  BoundedCall* call = static_cast<BoundedCall*>(context);
  call->work(call->context);
  SetEvent(call->done);
  letGo(call);
}
}  // namespace

Bounded callBounded(Work work, void* context, DWORD limitMs) {
  if (onDriverThread()) {
    work(context);
    return Bounded::kReturned;
  }
  BoundedCall* call = new (std::nothrow) BoundedCall{work, context, nullptr, {2}};
  if (!call) return Bounded::kNotRun;
  call->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Job* job = call->done ? new (std::nothrow) Job{&runBounded, call, nullptr, false, nullptr} : nullptr;
  if (!job || !enqueue(job)) {
    delete job;
    if (call->done) CloseHandle(call->done);
    delete call;
    return Bounded::kNotRun;
  }
  const bool returned = waitServingSends(call->done, false, limitMs);
  letGo(call);
  return returned ? Bounded::kReturned : Bounded::kAbandoned;
}

bool post(Work work, void* context) {
  Job* job = new (std::nothrow) Job{work, context, nullptr, false, nullptr};
  if (!job) return false;
  if (enqueue(job)) return true;
  delete job;
  return false;
}

void endDriverThread(EndWait wait) {
  HANDLE thread = nullptr;
  {
    Held held;
    if (!current) return;
    Job* quit = new (std::nothrow) Job{nullptr, nullptr, nullptr, true, nullptr};
    if (!quit) return;  // the thread lives on; the next end tries again
    quit->next = nullptr;
    if (current->tail) {
      current->tail->next = quit;
    } else {
      current->head = quit;
    }
    current->tail = quit;
    SetEvent(current->wake);
    // Nothing more reaches this life of the thread; a later call makes a new one.
    current = nullptr;
    thread = currentHandle;
    currentHandle = nullptr;
  }
  // Bounded: a driver call still under way (a stop waiting for a switch held
  // inside the host) is left to finish; the thread keeps the module loaded
  // until it has.
  if (!onDriverThread() && wait == EndWait::kWait) waitServingSends(thread, false, kCallBoundMs);
  CloseHandle(thread);
}

bool driverThreadHasApartment() {
  Held held;
  return current && current->apartment.load();
}

}  // namespace driver_thread
