// Nothing stays behind: refilling the device list and creating and ending
// instances with their dialogs leave the process's handles, its windows, the
// blocks the code allocates and the bytes in its heaps where they were.
//
// This executable replaces operator new and delete, so that every block the
// plug-in's code allocates (the device identifier blocks among them) is
// counted while it lives.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "drivers/driver_state.h"
#include "tests/dialog/dialog_test_support.h"
#include "tests/directsound/ds_test_support.h"

namespace {
std::atomic<long> liveBlocks{0};

void* allocate(std::size_t size) {
  void* block = std::malloc(size ? size : 1);
  if (block) ++liveBlocks;
  return block;
}
void release(void* block) {
  if (!block) return;
  --liveBlocks;
  std::free(block);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* block = allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }

namespace {

// Busy bytes in every heap of the process: the C runtime's and the one
// the window manager keeps list entries and window data in.
long long heapBytesInUse() {
  HANDLE heaps[64];
  const DWORD count = GetProcessHeaps(64, heaps);
  if (count == 0 || count > 64) return -1;
  long long total = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (!HeapLock(heaps[i])) return -1;
    PROCESS_HEAP_ENTRY entry = {};
    while (HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return total;
}

BOOL CALLBACK countWindow(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

// Top-level windows of this thread: the dialogs among them.
int threadWindowCount() {
  int count = 0;
  EnumThreadWindows(GetCurrentThreadId(), countWindow, reinterpret_cast<LPARAM>(&count));
  return count;
}

struct Footprint {
  long blocks;
  int handles;
  int windows;
  long long heapBytes;
};

Footprint footprint() { return Footprint{liveBlocks.load(), processHandleCount(), threadWindowCount(), heapBytesInUse()}; }

void expectSameFootprint(const Footprint& before, const Footprint& after) {
  EXPECT_EQ(after.blocks, before.blocks) << "blocks the code allocated";
  EXPECT_EQ(after.handles, before.handles) << "process handles";
  EXPECT_EQ(after.windows, before.windows) << "top-level windows";
  EXPECT_EQ(after.heapBytes, before.heapBytes) << "bytes in use in the heaps";
}

class DialogLeaks : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_GE(processHandleCount(), 0) << "the system's handle table cannot be read";
    ASSERT_GE(heapBytesInUse(), 0) << "the heaps cannot be walked";
    // The message log would grow with every message.
    host.recordMessages = false;
  }
};

TEST_F(DialogLeaks, RefillingTheDeviceList1000TimesLeavesNothingBehind) {
  fake_dsound::World world;
  world.addPlaybackDevice(kDeviceX);
  world.addPlaybackDevice(kDeviceY);
  PlugIn* p = create();
  chooseBackEndByHost(p, driver_kind::kDirectSound);
  DialogView dialog = view(p);
  ASSERT_EQ(dialog.entries(IDC_DRIVER).size(), 3u);

  constexpr int kRefills = 1000;
  // The fakes' call log grows to its largest once; cleared, it keeps its
  // room, so the measured round allocates nothing for it.
  for (int i = 0; i < kRefills; ++i) FillDriverList(dialog.window());
  world.clearCalls();
  const Footprint before = footprint();
  for (int i = 0; i < kRefills; ++i) FillDriverList(dialog.window());
  world.clearCalls();
  const Footprint after = footprint();

  EXPECT_EQ(dialog.entries(IDC_DRIVER).size(), 3u);
  expectSameFootprint(before, after);
  destroy(p);
}

TEST_F(DialogLeaks, Creating200InstancesOneAfterAnotherLeavesNothingBehind) {
  registerDriver("A Card", 0);
  constexpr int kRounds = 200;
  std::vector<HWND> dialogs;
  // Each round brings up both back-ends and a dialog filled from
  // DirectSound, and the last instance takes the back-ends with it.
  auto round = [&] {
    fake_dsound::World world;
    world.addPlaybackDevice(kDeviceX);
    activeDriverKind = driver_kind::kDirectSound;
    PlugIn* p = create();
    if (!p) return;
    dialogs.push_back(p->dialog);
    destroy(p);
  };
  // The first rounds set up what stays for the process's life (COM, the
  // window classes, the C runtime's locks).
  for (int i = 0; i < 10; ++i) round();
  dialogs.clear();
  dialogs.reserve(kRounds);
  const Footprint before = footprint();
  for (int i = 0; i < kRounds; ++i) round();
  const Footprint after = footprint();

  ASSERT_EQ(dialogs.size(), static_cast<size_t>(kRounds));
  int stillThere = 0;
  for (HWND dialog : dialogs) stillThere += IsWindow(dialog) ? 1 : 0;
  EXPECT_EQ(stillThere, 0) << "dialogs that outlived their instance";
  expectSameFootprint(before, after);
}

}  // namespace
