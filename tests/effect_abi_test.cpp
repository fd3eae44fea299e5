// The effect interface as the host sees it: 26 operations in a fixed vtable
// order, each with its argument count, and the default answers of an effect
// that overrides nothing.
#include <gtest/gtest.h>

// The test replaces the global allocator to watch Destroy free memory.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "plugin/ozo_effect.h"
#include "host/host_double.h"
#include "tests/thiscall_table.h"

namespace {

// Freed memory is counted so that Destroy's bit 0 can be observed.
void* watchedObject = nullptr;
// Counts only frees of the address in watchedObject, so other deletes, such as those of strings
// and vectors, do not disturb it. Each Destroy case sets it back to 0.
int watchedFrees = 0;

}  // namespace

// Replaces the allocator for the whole test program, not just this file's code. It takes memory
// from malloc so that both deletes below can hand it back with free.
void* operator new(std::size_t n) {
  // malloc(0) may return null, which would look like a failed allocation, so a request for 0 bytes
  // asks for 1.
  void* p = std::malloc(n ? n : 1);
  // This form of operator new must not return null: callers construct into the result without
  // checking it.
  if (!p) throw std::bad_alloc();
  return p;
}
void operator delete(void* p) noexcept {
  // The null test matters because watchedObject is null between cases; without it, deleting a null
  // pointer then would be counted. The comparison comes before free, while the pointer value is
  // still valid to use.
  if (p && p == watchedObject) ++watchedFrees;
  std::free(p);
}
// The compiler may call this sized form instead of the one above, so both have to count. The size
// is not needed by free.
void operator delete(void* p, std::size_t) noexcept {
  if (p && p == watchedObject) ++watchedFrees;
  std::free(p);
}

namespace {

// Records which operation ran and the arguments it received, so that a call
// through slot i proves both the slot's place and its argument count.
class SlotProbe : public OzoEffect {
 public:
  // Passes no host callback: the overrides only record and have nothing to ask a host.
  SlotProbe() : OzoEffect(nullptr, 0, nullptr) {}
  std::vector<intptr_t> seen;

  // Replaces the last record with the slot number followed by the arguments. Reserved3(1, 2)
  // leaves {slot::Reserved3, 1, 2}. Pointers are cast to intptr_t by the callers, so one vector
  // comparison covers both kinds of argument.
  void record(int s, std::initializer_list<intptr_t> args) {
    seen.assign(1, s);
    seen.insert(seen.end(), args);
  }
  // Returns itself without freeing anything. The slot test passes flag 1 to a probe on the stack,
  // which must survive to be called through the remaining slots.
  OzoEffect* Destroy(int f) override { record(slot::Destroy, {f}); return this; }
  // The pointer is stored as a number and not followed, here and in the other overrides, because
  // the test passes made-up addresses such as 1.
  void GetName(char* n) override { record(slot::GetName, {(intptr_t)n}); }
  void StartProcessing() override { record(slot::StartProcessing, {}); }
  int Process(PinRecord** i, PinRecord** o, uint8_t* f) override {
    record(slot::Process, {(intptr_t)i, (intptr_t)o, (intptr_t)f});
    // The return values of the overrides are fillers; the slot test looks only at seen.
    return 0;
  }
  void StopProcessing() override { record(slot::StopProcessing, {}); }
  bool GetPinName(int a, int b, char* c) override {
    record(slot::GetPinName, {a, b, (intptr_t)c});
    return false;
  }
  int GetInputPinCount() override { record(slot::GetInputPinCount, {}); return 0; }
  int GetOutputPinCount() override { record(slot::GetOutputPinCount, {}); return 0; }
  int SetInputPinCount(int a, int b) override { record(slot::SetInputPinCount, {a, b}); return 0; }
  int SetOutputPinCount(int a, int b) override { record(slot::SetOutputPinCount, {a, b}); return 0; }
  void OnControlMessage(int a, void* b, int c) override {
    record(slot::OnControlMessage, {a, (intptr_t)b, c});
  }
  int GetPropertyValue(int a, int32_t* b) override {
    record(slot::GetPropertyValue, {a, (intptr_t)b});
    return 0;
  }
  int GetPinFormat(int a, int b, PinFormatRecord* c) override {
    record(slot::GetPinFormat, {a, b, (intptr_t)c});
    return 0;
  }
  HWND GetWindow() override { record(slot::GetWindow, {}); return nullptr; }
  int Reserved1(int a) override { record(slot::Reserved1, {a}); return 0; }
  int Reserved2(int a, int b, int c, int d, int e, int f, int g) override {
    record(slot::Reserved2, {a, b, c, d, e, f, g});
    return 0;
  }
  int Reserved3(int a, int b) override { record(slot::Reserved3, {a, b}); return 0; }
  void SaveSettings() override { record(slot::SaveSettings, {}); }
  void LoadSettings() override { record(slot::LoadSettings, {}); }
  void OnSampleRateNotice(int a, int b) override { record(slot::OnSampleRateNotice, {a, b}); }
  void OnFrameSizeNotice(int a, int b) override { record(slot::OnFrameSizeNotice, {a, b}); }
  void Reserved4(int a, int b, int c) override { record(slot::Reserved4, {a, b, c}); }
  int Reserved5(int a, int b, int c) override { record(slot::Reserved5, {a, b, c}); return 0; }
  // The longest argument list of the interface. With the values 1 to 11, a lost, added or swapped
  // argument changes the recorded sequence.
  int Reserved6(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j,
                int k) override {
    record(slot::Reserved6, {a, b, c, d, e, f, g, h, i, j, k});
    return 0;
  }
  int OnHostEvent(int a, int b, int c, int d) override {
    record(slot::OnHostEvent, {a, b, c, d});
    return 0;
  }
  void DeclareProperties() override { record(slot::DeclareProperties, {}); }
};

// One call per slot with distinct argument values 1, 2, 3 ...
struct SlotCall {
  int slot;
  // Takes a void pointer so that the call has to go through the table by slot number, not through
  // C++ dispatch by method name.
  std::function<void(void*)> call;
  // What the probe should record after the slot number. It is written by hand beside the call, so
  // both must be changed together.
  std::vector<intptr_t> args;
};

// Builds the table for the slot test. Its small integers cast to pointers suit a SlotProbe only;
// an effect that reads or writes through them would crash.
std::vector<SlotCall> everySlotWithArguments() {
  return {
      {slot::Destroy, [](void* o) { callSlot<void*>(o, slot::Destroy, 1); }, {1}},
      {slot::GetName, [](void* o) { callSlot<void>(o, slot::GetName, (char*)1); }, {1}},
      {slot::StartProcessing, [](void* o) { callSlot<void>(o, slot::StartProcessing); }, {}},
      {slot::Process, [](void* o) { callSlot<int>(o, slot::Process, (void*)1, (void*)2, (void*)3); }, {1, 2, 3}},
      {slot::StopProcessing, [](void* o) { callSlot<void>(o, slot::StopProcessing); }, {}},
      {slot::GetPinName, [](void* o) { callSlot<bool>(o, slot::GetPinName, 1, 2, (char*)3); }, {1, 2, 3}},
      {slot::GetInputPinCount, [](void* o) { callSlot<int>(o, slot::GetInputPinCount); }, {}},
      {slot::GetOutputPinCount, [](void* o) { callSlot<int>(o, slot::GetOutputPinCount); }, {}},
      {slot::SetInputPinCount, [](void* o) { callSlot<int>(o, slot::SetInputPinCount, 1, 2); }, {1, 2}},
      {slot::SetOutputPinCount, [](void* o) { callSlot<int>(o, slot::SetOutputPinCount, 1, 2); }, {1, 2}},
      {slot::OnControlMessage, [](void* o) { callSlot<void>(o, slot::OnControlMessage, 1, (void*)2, 3); }, {1, 2, 3}},
      {slot::GetPropertyValue, [](void* o) { callSlot<int>(o, slot::GetPropertyValue, 1, (int32_t*)2); }, {1, 2}},
      {slot::GetPinFormat, [](void* o) { callSlot<int>(o, slot::GetPinFormat, 1, 2, (void*)3); }, {1, 2, 3}},
      {slot::GetWindow, [](void* o) { callSlot<HWND>(o, slot::GetWindow); }, {}},
      {slot::Reserved1, [](void* o) { callSlot<int>(o, slot::Reserved1, 1); }, {1}},
      {slot::Reserved2, [](void* o) { callSlot<int>(o, slot::Reserved2, 1, 2, 3, 4, 5, 6, 7); }, {1, 2, 3, 4, 5, 6, 7}},
      {slot::Reserved3, [](void* o) { callSlot<int>(o, slot::Reserved3, 1, 2); }, {1, 2}},
      {slot::SaveSettings, [](void* o) { callSlot<void>(o, slot::SaveSettings); }, {}},
      {slot::LoadSettings, [](void* o) { callSlot<void>(o, slot::LoadSettings); }, {}},
      {slot::OnSampleRateNotice, [](void* o) { callSlot<void>(o, slot::OnSampleRateNotice, 1, 2); }, {1, 2}},
      {slot::OnFrameSizeNotice, [](void* o) { callSlot<void>(o, slot::OnFrameSizeNotice, 1, 2); }, {1, 2}},
      {slot::Reserved4, [](void* o) { callSlot<void>(o, slot::Reserved4, 1, 2, 3); }, {1, 2, 3}},
      {slot::Reserved5, [](void* o) { callSlot<int>(o, slot::Reserved5, 1, 2, 3); }, {1, 2, 3}},
      {slot::Reserved6, [](void* o) { callSlot<int>(o, slot::Reserved6, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11); },
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {slot::OnHostEvent, [](void* o) { callSlot<int>(o, slot::OnHostEvent, 1, 2, 3, 4); }, {1, 2, 3, 4}},
      {slot::DeclareProperties, [](void* o) { callSlot<void>(o, slot::DeclareProperties); }, {}},
  };
}

TEST(EffectInterface, EverySlotReachesItsOperationWithItsArguments) {
  std::vector<SlotCall> calls = everySlotWithArguments();
  // Ties the table to the slot list: a slot added without a row here stops the test.
  ASSERT_EQ(calls.size(), static_cast<size_t>(slot::Count));
  SlotProbe probe;
  for (const SlotCall& c : calls) {
    // Without this, a call that reached no override would leave the previous slot's record to be
    // compared.
    probe.seen.clear();
    c.call(&probe);
    // Built in the layout that record uses, so a wrong slot and a wrong argument both show up as
    // one vector mismatch.
    std::vector<intptr_t> expected(1, c.slot);
    expected.insert(expected.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(probe.seen, expected) << "slot " << c.slot;
  }
}

// The defaults an effect inherits, called through the table as the host does.
struct DefaultCase {
  // Used only to name the failing row.
  const char* operation;
  // Folds everything worth checking into one int. For GetPinName, false with an untouched buffer
  // gives 0 * 10 + 1 = 1; true would give 11, and an overwritten first character 0.
  std::function<int(void*)> call;
  // Operations that return nothing yield a fixed 0, so for them the message list is the real
  // check.
  int result;
  std::vector<int32_t> messages;  // codes sent to the host, in order
};

// Runs every inherited default on one effect and compares both its answer and the messages it sent
// to the host double.
TEST(EffectInterface, DefaultsAnswerAsTheHostExpects) {
  HostDouble host;
  host.answers.processing = 0;
  const std::vector<DefaultCase> cases = {
      {"GetName", [](void* o) { char n[12] = "x"; callSlot<void>(o, slot::GetName, n); return (int)n[0]; }, 'x', {}},
      {"StartProcessing", [](void* o) { callSlot<void>(o, slot::StartProcessing); return 0; }, 0, {}},
      {"Process", [](void* o) { return callSlot<int>(o, slot::Process, (void*)0, (void*)0, (void*)0); }, 1, {}},
      {"StopProcessing", [](void* o) { callSlot<void>(o, slot::StopProcessing); return 0; }, 0, {}},
      {"GetPinName", [](void* o) { char t[16] = "u"; return (int)callSlot<bool>(o, slot::GetPinName, 0, 0, t) * 10 + (t[0] == 'u'); }, 1, {}},
      {"GetInputPinCount", [](void* o) { return callSlot<int>(o, slot::GetInputPinCount); }, 3, {129}},
      {"GetOutputPinCount", [](void* o) { return callSlot<int>(o, slot::GetOutputPinCount); }, 5, {130}},
      {"SetInputPinCount", [](void* o) { return callSlot<int>(o, slot::SetInputPinCount, 3, 0); }, 0, {2}},
      {"SetOutputPinCount", [](void* o) { return callSlot<int>(o, slot::SetOutputPinCount, 5, 0); }, 0, {3}},
      {"OnControlMessage", [](void* o) { callSlot<void>(o, slot::OnControlMessage, 128, (void*)0, 0); return 0; }, 0, {}},
      {"GetPropertyValue", [](void* o) { int32_t v = 7; return callSlot<int>(o, slot::GetPropertyValue, 128, &v) * 10 + (v == 7); }, 1, {}},
      {"GetPinFormat", [](void* o) { int32_t r[5] = {}; return callSlot<int>(o, slot::GetPinFormat, 0, 0, r); }, 0, {}},
      {"GetWindow", [](void* o) { return (int)(intptr_t)callSlot<HWND>(o, slot::GetWindow); }, 0, {}},
      {"Reserved1", [](void* o) { return callSlot<int>(o, slot::Reserved1, 9); }, 0, {}},
      {"Reserved2", [](void* o) { return callSlot<int>(o, slot::Reserved2, 1, 2, 3, 4, 5, 6, 7); }, 1, {}},
      {"Reserved3", [](void* o) { return callSlot<int>(o, slot::Reserved3, 1, 2); }, 1, {}},
      {"SaveSettings", [](void* o) { callSlot<void>(o, slot::SaveSettings); return 0; }, 0, {}},
      {"LoadSettings", [](void* o) { callSlot<void>(o, slot::LoadSettings); return 0; }, 0, {}},
      {"OnSampleRateNotice", [](void* o) { callSlot<void>(o, slot::OnSampleRateNotice, 0, 1); return 0; }, 0, {}},
      {"OnFrameSizeNotice", [](void* o) { callSlot<void>(o, slot::OnFrameSizeNotice, 0, 1); return 0; }, 0, {}},
      {"Reserved4", [](void* o) { callSlot<void>(o, slot::Reserved4, 1, 2, 3); return 0; }, 0, {}},
      {"Reserved5", [](void* o) { return callSlot<int>(o, slot::Reserved5, 1, 2, 3); }, 0, {}},
      {"Reserved6", [](void* o) { return callSlot<int>(o, slot::Reserved6, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11); }, 0, {}},
      {"OnHostEvent", [](void* o) { return callSlot<int>(o, slot::OnHostEvent, 1, 2, 0, 0); }, 0, {}},
      {"DeclareProperties", [](void* o) { callSlot<void>(o, slot::DeclareProperties); return 0; }, 0, {}},
  };

  // Allocated with new because the test ends by having Destroy free it. All rows share this one
  // effect, in table order.
  OzoEffect* effect = new OzoEffect(HostDouble::callback(), 0, nullptr);
  // Needs the constructed instance, so it follows the line above. The counts 3 and 5 differ so
  // that a mix-up of inputs and outputs shows in the two pin-count rows.
  host.setPins(effect, 3, 5);
  for (const DefaultCase& c : cases) {
    // Drops what the construction or the previous row sent, leaving only this row's messages.
    host.clearMessages();
    EXPECT_EQ(c.call(effect), c.result) << c.operation;
    std::vector<int32_t> codes;
    for (const HostMessage& m : host.messages()) codes.push_back(m.code);
    // Compares order and number as well as codes; an empty list demands that the default sends
    // nothing.
    EXPECT_EQ(codes, c.messages) << c.operation;
  }

  // The pin-count setters pass count and extra on as int and value.
  host.clearMessages();
  // Uses 6 and 9, two different non-zero values, so that swapped or dropped fields are noticed;
  // the table rows pass 0 as the extra and compare codes only.
  callSlot<int>(effect, slot::SetOutputPinCount, 6, 9);
  // Stops the test here if nothing was sent, since the lines below index the first message.
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].instance, effect);
  EXPECT_EQ(host.messages()[0].arg, 6);
  EXPECT_EQ(host.messages()[0].value, 9);
  // Bit 0 is set, so this also releases the memory from new; effect must not be used afterwards.
  callSlot<void*>(effect, slot::Destroy, 1);
}

TEST(EffectInterface, DestroyFreesTheMemoryOnlyWhenBitZeroIsSet) {
  struct Case { int flags; int frees; };
  // The values 2 and 3 show that bit 0 alone decides: 2 is non-zero but has bit 0 clear and frees
  // nothing, while 3 has it set and frees once.
  for (Case c : {Case{0, 0}, Case{2, 0}, Case{1, 1}, Case{3, 1}}) {
    // Memory and object are created separately, so the test knows the raw address and can release
    // it itself when Destroy leaves it.
    void* memory = ::operator new(sizeof(OzoEffect));
    OzoEffect* effect = new (memory) OzoEffect(nullptr, 0, nullptr);
    // Watching starts only after construction, so the count covers the Destroy call alone.
    watchedObject = memory;
    watchedFrees = 0;
    void* answer = callSlot<void*>(effect, slot::Destroy, c.flags);
    // For flags 1 and 3 the memory is already gone, so the returned pointer is only compared and
    // not followed.
    EXPECT_EQ(answer, memory) << "flags " << c.flags;
    EXPECT_EQ(watchedFrees, c.frees) << "flags " << c.flags;
    // Ends the watch before anything else is freed; a later allocation could be given the same
    // address and be counted by mistake.
    watchedObject = nullptr;
    // For flags 0 and 2 the memory is still held and would leak; for 1 and 3 a second release
    // would be a double free.
    if (c.frees == 0) ::operator delete(memory);
  }
}

}  // namespace
