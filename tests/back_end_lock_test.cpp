// The process-wide back-end lock: held again by its holder, refused at once
// to another thread that will not wait, and known to be held by its holder
// only.
#include <gtest/gtest.h>

#include <windows.h>

#include "drivers/back_end_lock.h"

namespace {

struct OtherThread {
  bool took = false;
  bool heldThere = true;
  static DWORD WINAPI run(LPVOID context) {
    auto& self = *static_cast<OtherThread*>(context);
    BackEndLock lock(false);
    self.took = lock.held();
    self.heldThere = BackEndLock::heldByThisThread();
    return 0;
  }
  void runOnce() {
    HANDLE thread = CreateThread(nullptr, 0, &run, this, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
};

TEST(BackEndLock, ItsHolderMayTakeItAgainAndAnotherThreadIsRefusedUntilTheLastHoldEnds) {
  EXPECT_FALSE(BackEndLock::heldByThisThread());
  {
    BackEndLock outer;
    EXPECT_TRUE(BackEndLock::heldByThisThread());
    {
      BackEndLock inner(false);
      EXPECT_TRUE(inner.held()) << "the holder takes it again at once";
      OtherThread other;
      other.runOnce();
      EXPECT_FALSE(other.took);
      EXPECT_FALSE(other.heldThere);
    }
    EXPECT_TRUE(BackEndLock::heldByThisThread()) << "the outer hold remains";
    OtherThread other;
    other.runOnce();
    EXPECT_FALSE(other.took);
  }
  EXPECT_FALSE(BackEndLock::heldByThisThread());
  OtherThread other;
  other.runOnce();
  EXPECT_TRUE(other.took);
  EXPECT_TRUE(other.heldThere);
  EXPECT_FALSE(BackEndLock::heldByThisThread());
}

}  // namespace
