// Once a back-end streams, nothing on the way of a frame allocates: not the
// buffer switch, not the service threads, not the frame transfer. The C
// allocator of this executable is wrapped at link time and operator new is
// replaced; both are counted while the host processes.
#include <gtest/gtest.h>

// This file replaces the allocator to count it.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tests/asio/asio_test_support.h"
#include "tests/directsound/ds_test_support.h"
#include "host/processing_loop.h"
#include "tests/linked_plugin.h"

namespace {
// Atomic because threads other than the test's own allocate while it is set. It gates the whole
// process, so allocations by the test's own helpers count as well.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

extern "C" {
// With the linker's wrap option, calls to malloc in the linked objects go to __wrap_malloc, and
// __real_malloc names the C library's own.
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);

void* __wrap_malloc(size_t size) {
  if (counting.load()) allocations.fetch_add(1);
  return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
  if (counting.load()) allocations.fetch_add(1);
  return __real_calloc(count, size);
}
// Counts every call, even one that shrinks a block or leaves it in place.
void* __wrap_realloc(void* block, size_t size) {
  if (counting.load()) allocations.fetch_add(1);
  return __real_realloc(block, size);
}
}

// Takes its block from __real_malloc, since going through malloc would count each new twice. A
// size of 0 becomes 1 because malloc(0) may return null, which would be thrown as bad_alloc here.
void* operator new(std::size_t size) {
  if (counting.load()) allocations.fetch_add(1);
  void* block = __real_malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  return block;
}
// Counted once, in the operator new it forwards to.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

// Volatile, so that the compiler cannot drop an allocation whose result is otherwise unused.
void* volatile keep[3];

// One count each for new int, malloc and new char[5] makes 3; the frees are not counted.
TEST(AllocationCounter, SeesOperatorNewAndMalloc) {
  allocations = 0;
  counting = true;
  keep[0] = new int(3);
  keep[1] = std::malloc(16);
  keep[2] = new char[5];
  counting = false;
  delete static_cast<int*>(keep[0]);
  std::free(keep[1]);
  delete[] static_cast<char*>(keep[2]);
  EXPECT_EQ(allocations.load(), 3) << "the counters are in place, or this test proves nothing";
}

class ASIOStreamingAllocations : public ASIOTest {};

TEST_F(ASIOStreamingAllocations, BufferSwitchesAndFrameTransferAllocateNothing) {
  registerDriver("Counted", 0);
  behaviour(0).inputChannels = 8;
  behaviour(0).outputChannels = 8;
  // More than the 150 waited for below, so counting ends with switches to spare.
  behaviour(0).threadSwitches = 200;
  behaviour(0).fillInputs = 1;
  PluginModule plugin = linkedPlugin();
  OzoEffect* output = host.create(plugin);
  OzoEffect* input = host.create(plugin);
  HostDouble::pumpMessages();
  int32_t asio = 1;
  output->OnControlMessage(2048, &asio, 0);
  ProcessingLoop loop(host);
  loop.frameLength = 256;
  loop.loopback = true;
  loop.prepare();
  host.recordMessages = false;

  output->StartProcessing();
  input->StartProcessing();
  // Zeroed only after both starts, which may allocate freely.
  allocations = 0;
  counting = true;
  test_driver::Control* control = driverModule().control();
  // The wait runs while counting is on, so its condition only reads an atomic.
  const bool streamed = eventually([&] { return control->switchesDelivered.load() >= 150; });
  counting = false;
  const long seen = allocations.load();

  output->StopProcessing();
  input->StopProcessing();
  loop.detach();
  host.recordMessages = true;
  // Asserted only after the stops and the detach, because a failed ASSERT leaves the test at once.
  // Without streaming, a count of zero would prove nothing.
  ASSERT_TRUE(streamed);
  EXPECT_GE(loop.framesProcessed(), 150);
  EXPECT_EQ(seen, 0) << "allocations while streaming";
  host.destroy(input);
  host.destroy(output);
}

class DirectSoundStreamingAllocations : public LinkedPluginTest {};

TEST_F(DirectSoundStreamingAllocations, ServiceThreadsAndTheRingAllocateNothing) {
  PlugIn* output = create();
  PlugIn* input = create();
  HostDouble::pumpMessages();
  int32_t kind = 2, rate = 48000, frames = 256;
  output->OnControlMessage(2048, &kind, 0);
  output->OnControlMessage(128, &rate, 0);
  output->OnControlMessage(129, &frames, 0);
  ProcessingLoop loop(host);
  loop.frameLength = 256;
  loop.followFramesPerBlock = true;
  loop.loopback = true;
  loop.prepare();
  // The back-end's threads ask whether the host still processes; a 0 here could end the run by
  // itself before the count is done.
  host.answers.processing = 1;
  host.recordMessages = false;

  output->StartProcessing();
  input->StartProcessing();
  // Wine's own first blocks may set up its mixer; count from the second.
  waitUntil([&] { return loop.framesProcessed() >= 18; });
  allocations = 0;
  counting = true;
  const int64_t from = loop.framesProcessed();
  // 108 frames past the starting point: from 20, it waits for 128. At 256 samples and 48000 Hz
  // that is about 0.58 s of sound.
  const bool streamed = waitUntil([&] { return loop.framesProcessed() >= from + 18 * 6; });
  counting = false;
  const long seen = allocations.load();

  // Back to 0 before the stops, so that they really end the run.
  host.answers.processing = 0;
  output->StopProcessing();
  input->StopProcessing();
  loop.detach();
  host.recordMessages = true;
  ASSERT_TRUE(streamed);
  EXPECT_EQ(seen, 0) << "allocations while streaming";
}

}  // namespace
