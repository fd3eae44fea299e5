// Instances come and go as the host creates and destroys them: roles, the
// limit of two, the shared back-end objects, the messages in their order, and
// the settings dialog that lives exactly as long as its instance.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "drivers/asio/asio_driver.h"
#include "drivers/back_end_lock.h"
#include "drivers/directsound/ds_driver.h"
#include "tests/linked_plugin.h"
#include "tests/thiscall_table.h"

namespace {

// Keeps at most the first `limit` codes in log order. A log shorter than the limit gives a shorter
// vector, so a comparison with the expected list fails instead of reading past the end.
std::vector<int32_t> codesOf(const std::vector<HostMessage>& log, size_t limit = SIZE_MAX) {
  std::vector<int32_t> codes;
  for (const HostMessage& m : log) {
    if (codes.size() < limit) codes.push_back(m.code);
  }
  return codes;
}

// Picks one instance's messages in their order. The pointer is compared and not followed, so it
// may name an instance that has already been destroyed.
std::vector<HostMessage> from(const std::vector<HostMessage>& log, OzoEffect* instance) {
  std::vector<HostMessage> mine;
  for (const HostMessage& m : log) {
    if (m.instance == instance) mine.push_back(m);
  }
  return mine;
}

using InstanceLifecycle = LinkedPluginTest;

TEST_F(InstanceLifecycle, InstancesTakeTheFreeRoleAndAThirdIsRefused) {
  PlugIn* first = create();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->role, 0);
  // Role r is bit r of the mask: role 0 alone gives 1, roles 0 and 1 together give 3.
  EXPECT_EQ(RoleMask.load(), 1);

  PlugIn* second = create();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->role, 1);
  EXPECT_EQ(RoleMask.load(), 3);
  EXPECT_EQ(liveInstanceCount.load(), 2);

  host.clearMessages();
  EXPECT_EQ(create(), nullptr);
  EXPECT_TRUE(host.messages().empty()) << "a refused LoadEffect says nothing to the host";
  EXPECT_EQ(liveInstanceCount.load(), 2);
}

TEST_F(InstanceLifecycle, ANewInstanceTakesTheRoleAnEndedOneLeft) {
  struct Case { int destroyRole; int expectedRole; };
  for (Case c : {Case{0, 0}, Case{1, 1}}) {
    // A braced list is evaluated left to right, so the first instance made, which takes role 0,
    // lands at index 0 and the array can be indexed by role.
    PlugIn* byRole[2] = {create(), create()};
    DSDriver* ds = sharedDSDriver;
    ASIODriver* asio = sharedASIODriver;
    host.destroy(byRole[c.destroyRole]);
    // The bit of the surviving role remains: ending role 0 leaves 1 << 1 = 2, ending role 1 leaves
    // 1 << 0 = 1.
    EXPECT_EQ(RoleMask.load(), 1 << (1 - c.destroyRole));

    host.clearMessages();
    PlugIn* replacement = create();
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(replacement->role, c.expectedRole);
    EXPECT_EQ(RoleMask.load(), 3);
    EXPECT_EQ(sharedDSDriver, ds) << "the back-end objects outlive a single instance";
    EXPECT_EQ(sharedASIODriver, asio);
    EXPECT_TRUE(host.messagesWithCode(host_message::kFramesPerBlock).empty())
        << "no new DirectSound back-end announced its block";
    // Called by hand so that the next row starts with both roles free. The framework calls it
    // again after the test, so it has to bear repeated calls.
    TearDown();
  }
}

TEST_F(InstanceLifecycle, TheLastInstanceTakesTheBackEndsButNotTheChosenKind) {
  PlugIn* a = create();
  ASSERT_NE(sharedDSDriver, nullptr);
  ASSERT_NE(sharedASIODriver, nullptr);
  // Set by hand before the last instance ends, so that the check at the end of the test shows the
  // choice surviving both the destruction and the next creation.
  activeDriverKind = driver_kind::kDirectSound;
  host.destroy(a);
  EXPECT_EQ(sharedDSDriver, nullptr);
  EXPECT_EQ(sharedASIODriver, nullptr);
  EXPECT_EQ(RoleMask.load(), 0);
  EXPECT_EQ(liveInstanceCount.load(), 0);

  host.clearMessages();
  PlugIn* b = create();
  EXPECT_EQ(b->role, 0);
  EXPECT_NE(sharedDSDriver, nullptr);
  EXPECT_NE(sharedASIODriver, nullptr);
  EXPECT_EQ(host.messagesWithCode(host_message::kFramesPerBlock).size(), 1u)
      << "a new DirectSound back-end announced its block";
  EXPECT_EQ(activeDriverKind.load(), driver_kind::kDirectSound);
}

TEST_F(InstanceLifecycle, ConstructionAndDestructionTalkToTheHostInOrder) {
  // Three different answers, so that a value found later tells which query supplied it: 41 ends in
  // homeContext, 42 in ownerContext, and 43 is what the ending instance passes on.
  host.answers.ownerQuery = 41;
  host.answers.newOwnerContext = 42;
  host.answers.ownerContextLeft = 43;

  host.clearMessages();
  PlugIn* first = create();
  std::vector<HostMessage> log = host.messages();
  // The DirectSound back-end of the first instance announces its block
  // through the instance's own callback, before the instance asks anything;
  // what follows the four comes from the new dialog's first refresh.
  ASSERT_EQ(codesOf(log, 4), (std::vector<int32_t>{152, 15, 135, 133}));
  EXPECT_EQ(log[0].instance, nullptr);
  EXPECT_EQ(log[0].arg, 1);
  EXPECT_EQ(log[0].value, 1);
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(log[i].instance, first);
  EXPECT_EQ(log[1].arg, 1);
  EXPECT_EQ(log[2].arg, 1);
  EXPECT_EQ(log[3].arg, control_code::kOwnerContext);
  EXPECT_TRUE(log[3].hasPointee);
  EXPECT_EQ(log[3].pointee, 42) << "the new owner context is shared";
  // The message carries the address of the instance's own field, not the number itself; the 42
  // checked above was read through that pointer.
  EXPECT_EQ(log[3].value, reinterpret_cast<intptr_t>(&first->ownerContext));
  EXPECT_EQ(first->homeContext, 41);
  EXPECT_EQ(first->ownerContext, 42);

  host.clearMessages();
  PlugIn* second = create();
  // The leading 152 is absent this time: the back-ends already exist, so no new one announces its
  // block.
  EXPECT_EQ(codesOf(host.messages(), 3), (std::vector<int32_t>{15, 135, 133}));

  host.clearMessages();
  host.destroy(second);
  // The surviving instance can speak too when the context is passed on, so the log is narrowed to
  // the ending instance before the whole list is compared.
  log = from(host.messages(), second);
  ASSERT_EQ(codesOf(log), (std::vector<int32_t>{136, 133}));
  EXPECT_EQ(log[1].arg, control_code::kOwnerContext);
  EXPECT_EQ(log[1].pointee, 43) << "the context left to the others is shared";
}

TEST_F(InstanceLifecycle, ConstructionSetsTheHostFieldsAsTheHostExpects) {
  HWND owner = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  PlugIn* p = asPlugIn(host.create(plugin, 77, owner));
  EXPECT_EQ(p->hostCallback, HostDouble::callback());
  EXPECT_EQ(p->hostValue, 77);
  EXPECT_EQ(p->hostWindow, owner);
  EXPECT_FALSE(p->hostFlag);
  EXPECT_EQ(p->hostField1, 0);
  EXPECT_EQ(p->hostField2, 0);
  EXPECT_EQ(p->hostField3, 2);
  EXPECT_FALSE(p->silencePending);
  EXPECT_EQ(p->readPosition, 0);
  EXPECT_EQ(p->writePosition, 0);
  // The instance goes before the window: destroying an owner window also destroys the windows it
  // owns, which would take the dialog away from under a live instance.
  host.destroy(p);
  DestroyWindow(owner);
}

TEST_F(InstanceLifecycle, TheDialogIsHiddenOwnedByTheHostWindowAndEndsWithItsInstance) {
  HWND owner = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  PlugIn* p = create(owner);
  HWND dialog = callSlot<HWND>(p, slot::GetWindow);
  ASSERT_NE(dialog, nullptr) << "the dialog needs a display; is Xvfb running?";
  EXPECT_EQ(dialog, p->dialog);
  EXPECT_FALSE(IsWindowVisible(dialog));
  // The leading :: selects the Win32 function, which returns the owner here, and not the plug-in's
  // slot of the same name.
  EXPECT_EQ(::GetWindow(dialog, GW_OWNER), owner);
  EXPECT_EQ(GetWindowLongPtrA(dialog, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(p));

  // Shown first, because a dialog that was hidden all along would pass the visibility check below
  // without WM_CLOSE having done anything. SendMessage returns after the message is handled, so no
  // pumping is needed.
  ShowWindow(dialog, SW_SHOW);
  SendMessageA(dialog, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(dialog)) << "closing only hides";
  EXPECT_FALSE(IsWindowVisible(dialog));

  host.destroy(p);
  EXPECT_FALSE(IsWindow(dialog));
  DestroyWindow(owner);
}

TEST_F(InstanceLifecycle, PinNamesAndFormatsAreWrittenAsTheHostReadsThem) {
  PlugIn* p = create();
  struct Case { int index; int direction; const char* text; };
  // The input names end in a space and the output names do not. The largest index gives the
  // longest text, 16 characters plus the terminator, so the byte checked for 'x' is buffer[17] of
  // 24.
  for (Case c : {Case{3, 0, "ChIn 3 "}, Case{3, 1, "ChOut 3"}, Case{-12, 0, "ChIn -12 "},
                 Case{2147483647, 1, "ChOut 2147483647"}}) {
    char buffer[24];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_TRUE(callSlot<bool>(p, slot::GetPinName, c.index, c.direction, buffer));
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(buffer[std::strlen(c.text) + 1], 'x') << "nothing written past the terminator";
  }
  char untouched[8] = "keep";
  // A direction other than 0 or 1 still reports success but leaves the buffer as it was, so a
  // caller can't tell from the result whether a name was written.
  EXPECT_TRUE(callSlot<bool>(p, slot::GetPinName, 3, 2, untouched));
  EXPECT_STREQ(untouched, "keep");

  host.answers.pinFormatSize = 2048;
  struct FormatCase { int direction; int result; bool sends; };
  // Directions 0 and 1 are returned as the result after one query to the host; 5 and -1 give -1,
  // with no message sent and the record untouched.
  for (FormatCase c : {FormatCase{0, 0, true}, FormatCase{1, 1, true}, FormatCase{5, -1, false},
                       FormatCase{-1, -1, false}}) {
    // The fill of -7 is 0xFFFFFFF9 in memory terms, so zeroing the lowest byte of record[2] leaves
    // 0xFFFFFF00. A fill of zero would hide which bytes are written.
    int32_t record[5] = {-7, -7, -7, -7, -7};
    host.clearMessages();
    EXPECT_EQ(callSlot<int>(p, slot::GetPinFormat, 0, c.direction, record), c.result);
    std::vector<HostMessage> log = host.messages();
    if (!c.sends) {
      EXPECT_TRUE(log.empty());
      for (int32_t w : record) EXPECT_EQ(w, -7);
      continue;
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].code, host_message::kPinFormatSize);
    EXPECT_EQ(log[0].arg, 0);
    EXPECT_EQ(log[0].value, 1);
    EXPECT_EQ(record[0], -7) << "the first word is not written";
    EXPECT_EQ(record[1], 2);
    EXPECT_EQ(static_cast<uint32_t>(record[2]), 0xFFFFFF00u) << "only its first byte is zeroed";
    EXPECT_EQ(record[3], 2048);
    EXPECT_EQ(record[4], 2048);
  }
}

TEST_F(InstanceLifecycle, TheNameIsTwelveBytesWhateverTheBufferHeld) {
  PlugIn* p = create();
  char name[16];
  std::memset(name, 'z', sizeof name);
  callSlot<void>(p, slot::GetName, name);
  // "Sonbridge" is 9 characters, followed by 3 zero bytes. memcmp covers all 12, where a string
  // comparison would stop at the first zero; name[12] must keep its fill.
  EXPECT_EQ(std::memcmp(name, "Sonbridge\0\0\0", 12), 0);
  EXPECT_EQ(name[12], 'z');
}

// `work` points at the caller's std::function, which must stay alive until the thread has ended.
// atOnceOnTwoThreads meets this by waiting for both threads before its parameters go.
DWORD WINAPI runFunction(void* work) {
  (*static_cast<std::function<void()>*>(work))();
  return 0;
}

// Runs `first` and `second` on two host threads of their own while this
// thread holds the process-wide lock, so that both are under way, wherever
// they wait for it, before either goes on; then lets them go and waits.
void atOnceOnTwoThreads(std::function<void()> first, std::function<void()> second) {
  HANDLE threads[2] = {};
  {
    // The inner scope releases the lock before the wait below. Waiting while still holding it
    // would block for good, since the threads need it to finish.
    BackEndLock lock;
    threads[0] = CreateThread(nullptr, 0, &runFunction, &first, 0, nullptr);
    threads[1] = CreateThread(nullptr, 0, &runFunction, &second, 0, nullptr);
    // Gives both threads time to reach the lock. It guarantees no order; a thread that starts late
    // merely overlaps less, and the expected results stay the same.
    Sleep(30);
  }
  ASSERT_NE(threads[0], nullptr);
  ASSERT_NE(threads[1], nullptr);
  // The destroyed instances' dialogs belong to this thread: their posted
  // destruction is carried out while it waits.
  while (WaitForMultipleObjects(2, threads, TRUE, 0) != WAIT_OBJECT_0) {
    HostDouble::pumpMessages();
    // Wakes for a message, for either thread's end, or after 10 ms. The loop condition alone
    // decides that both have ended.
    MsgWaitForMultipleObjects(2, threads, FALSE, 10, QS_ALLINPUT);
  }
  CloseHandle(threads[0]);
  CloseHandle(threads[1]);
  // A dialog's destruction may have been posted just before the last thread ended, so the queue is
  // emptied once more.
  HostDouble::pumpMessages();
}

// A host that ends one project on a worker while it opens the next on
// another, or opens two at once: the limit of two and the back-ends of every
// live instance hold whatever the order.
TEST_F(InstanceLifecycle, InstancesMadeAndEndedOnTwoThreadsAtOnceKeepTheLimitAndTheBackEnds) {
  // Which thread gets the lock first is up to the scheduler, so the rounds repeat to give both
  // orders a chance.
  constexpr int kRounds = 12;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // Two more asked for while one lives: one of them is refused.
    ASSERT_NE(create(), nullptr);
    // Each thread writes its own slot, and the slots are read after both have ended. Either
    // request may win, so the checks count the non-null results instead of naming one.
    PlugIn* made[2] = {};
    atOnceOnTwoThreads([&] { made[0] = create(); }, [&] { made[1] = create(); });
    EXPECT_EQ(liveInstanceCount.load(), 2);
    EXPECT_EQ((made[0] != nullptr) + (made[1] != nullptr), 1) << "a third instance was made";
    EXPECT_EQ(RoleMask.load(), 3);
    for (OzoEffect* instance : host.liveInstances()) host.destroy(instance);
    ASSERT_EQ(liveInstanceCount.load(), 0);

    // The last one ended while the next is made: the new one has both
    // back-ends.
    PlugIn* last = create();
    ASSERT_NE(last, nullptr);
    PlugIn* next = nullptr;
    // If the destruction goes first, the back-ends are taken down and made anew; if the creation
    // goes first, they are kept. Both orders end with one live instance. Its role is left
    // unchecked because it depends on the order: 0 in the first case, 1 in the second.
    atOnceOnTwoThreads([&] { host.destroy(last); }, [&] { next = create(); });
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(liveInstanceCount.load(), 1);
    EXPECT_NE(sharedDSDriver, nullptr) << "a live instance without its back-ends";
    EXPECT_NE(sharedASIODriver, nullptr);
    host.destroy(next);
    HostDouble::pumpMessages();
  }
}

}  // namespace
