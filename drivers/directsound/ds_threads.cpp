// The two service threads of a DirectSound run and the trigger. Nothing here
// allocates or takes a lock but a ring slot's; each block costs one buffer
// lock, one pass over the samples and at most one trigger.
#include "drivers/card_client.h"
#include "drivers/directsound/block_clock.h"
#include "drivers/directsound/ds_block_copy.h"
#include "drivers/directsound/ds_driver.h"

namespace {
constexpr int32_t kCardOutputBit = card_side::kOutput;
constexpr int32_t kCardInputBit = card_side::kInput;
constexpr DWORD kStopIndex = 2;  // after the two block events in each wait list

bool stopRequested(HANDLE stopEvent) { return WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0; }

constexpr int32_t kStopped = -1;    // the stop event: whoever set it closes the run
constexpr int32_t kHostEnded = -2;  // nobody processes any more

// Waits for the next block notification of a thread's wait list (its two
// block events, then the stop event) and answers the block that fired,
// kStopped or kHostEnded. A stop ends the thread without a word to the
// client: the stopping thread may hold a lock the client's answer needs.
// Every other wake-up asks the client first: once nobody processes, nobody
// will consume another block.
int32_t waitForBlock(const HANDLE (&waits)[3], HANDLE stopEvent, CardClient& client) {
  for (;;) {
    const DWORD result = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
    if (result == kStopIndex || stopRequested(stopEvent)) return kStopped;
    if (!client.stillProcessing()) return kHostEnded;
    // The host may have stopped the run, or destroyed the last instance,
    // inside its answer.
    if (stopRequested(stopEvent)) return kStopped;
    if (result < kStopIndex) return static_cast<int32_t>(result);
    // A failed or abandoned wait: wait again.
  }
}

// Which thread tells the host of each block: the capture thread while the
// card input side is in use, else the playback thread while the card output
// side is. A direction that did not open leaves the pacing to the other for
// whichever sides are in use.
bool playbackPaces(int32_t sides, bool captureOpen) {
  if (!captureOpen) return (sides & (kCardOutputBit | kCardInputBit)) != 0;
  return (sides & kCardOutputBit) && !(sides & kCardInputBit);
}
bool capturePaces(int32_t sides, bool playbackOpen) {
  if (!playbackOpen) return (sides & (kCardOutputBit | kCardInputBit)) != 0;
  return (sides & kCardInputBit) != 0;
}

// The counter's frequency cannot change while the system runs.
int64_t readCounterFrequency() {
  LARGE_INTEGER value;
  return QueryPerformanceFrequency(&value) ? static_cast<int64_t>(value.QuadPart) : 0;
}
// Read once when the module loads: a function-local static would put its
// first-use guard, a lock, on the service threads' path.
const int64_t kCounterFrequency = readCounterFrequency();
int64_t counterFrequency() { return kCounterFrequency; }
}  // namespace

// Each thread serves its blocks until the run ends, then lets go of the run:
// the last to let go of an abandoned driver releases it and may end the
// thread there and then.
DWORD WINAPI DSDriver::playbackThreadProc(LPVOID argument) {
  DSDriver& driver = *static_cast<DSDriver*>(argument);
  driver.servePlayback();
  driver.leaveRun();
  return 0;
}

DWORD WINAPI DSDriver::captureThreadProc(LPVOID argument) {
  DSDriver& driver = *static_cast<DSDriver*>(argument);
  driver.serveCapture();
  driver.leaveRun();
  return 0;
}

void DSDriver::servePlayback() {
  DSDriver& driver = *this;
  const HANDLE waits[3] = {driver.playbackEvents[0], driver.playbackEvents[1], driver.stopEvent};
  const int32_t frames = driver.blockLength;
  const DWORD blockBytes = static_cast<DWORD>(frames) * kChannels * 2;
  DSRing& ring = driver.ring_;
  int32_t previous = -1;  // the first block expected is block 0

  for (;;) {
    const int32_t block = waitForBlock(waits, driver.stopEvent, driver.client_);
    if (block == kStopped) return;
    if (block == kHostEnded) {
      driver.endRunForHost();
      return;
    }

    // A notification out of turn (one was missed) would write the block that
    // is playing right now; skip it and serve the next one in order.
    const int32_t expected = (previous + 1) % 2;
    previous = block;
    if (block != expected) continue;

    const int16_t* const interleave =
        ring.takePlaybackBlock(driver.client_.sidesInUse() & kCardOutputBit);

    // The block that fired has just finished playing: what is written there
    // plays one block from now. A failed write leaves the old block to play.
    writePlaybackBlock(driver.playbackBuffer, block * blockBytes, interleave, blockBytes);

    if (playbackPaces(driver.client_.sidesInUse(), driver.captureOpen_.load())) {
      driver.triggerHost();
    }
  }
}

void DSDriver::serveCapture() {
  DSDriver& driver = *this;
  const HANDLE waits[3] = {driver.captureEvents[0], driver.captureEvents[1], driver.stopEvent};
  const int32_t frames = driver.blockLength;
  const DWORD blockBytes = static_cast<DWORD>(frames) * kChannels * 2;
  DSRing& ring = driver.ring_;

  for (;;) {
    const int32_t block = waitForBlock(waits, driver.stopEvent, driver.client_);
    if (block == kStopped) return;
    if (block == kHostEnded) {
      driver.endRunForHost();
      return;
    }

    // A failed read leaves the previous block in the interleave store; it is
    // handed on again rather than leaving the host without a block.
    readCaptureBlock(driver.captureBuffer, block * blockBytes, ring.captureBlock(), blockBytes);
    ring.spreadCapturedBlock(driver.client_.sidesInUse() & kCardInputBit);

    // The channels are complete before the host hears of them.
    if (capturePaces(driver.client_.sidesInUse(), driver.playbackOpen_.load())) {
      driver.triggerHost();
    }
  }
}

// The run is over: the other thread ends at once (by the stop event, without
// asking the host again), and neither buffer goes on looping its last two
// blocks. The driver no longer counts as running; the objects stay for the
// next start, stop or setter to release on the host's side.
void DSDriver::endRunForHost() {
  runEnded_ = true;
  SetEvent(stopEvent);
  if (captureOpen_.load()) captureBuffer->Stop();
  if (playbackOpen_.load()) playbackBuffer->Stop();
}

void DSDriver::triggerHost() {
  const int64_t frequency = counterFrequency();
  LARGE_INTEGER counter;
  // Never fails on a supported system; an unread counter makes every trigger
  // "early", which still advances the time line block by block.
  if (!QueryPerformanceCounter(&counter)) counter.QuadPart = 0;

  client_.blockReady(
      clock_.next(static_cast<int64_t>(counter.QuadPart), frequency, blockLength, sampleRate));
}
