// What the DirectSound tests share: waiting on observable effects, counting
// the process's threads, telling closed handles, and a fixture whose
// recording client answers "still processing".
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/recording_card_client.h"

class DSDriver;

// Polls `done` until it answers true; false when `timeoutMs` passes first.
// The timeout only guards against a hang: tests never measure time with it.
bool waitUntil(const std::function<bool()>& done, DWORD timeoutMs = 20000);

// Runs run(first) and run(second) on two new threads while this thread
// calls `pump` for its windows' messages; true when both ended within
// `boundMs` (and a further 30 s to join).
bool runTwoWhilePumping(LPTHREAD_START_ROUTINE run, void* first, void* second, DWORD boundMs,
                        const std::function<void()>& pump);

// Threads of this process, from a Toolhelp snapshot.
int processThreadCount();

// Handles this process holds, asked after value by value; -1 when none can be
// found. (GetProcessHandleCount answers 0 under Wine.)
int processHandleCount();

// Threads of this process whose start routine lies in `module`'s image:
// those the module made itself, told apart from the system's own workers.
// -1 when a thread's start cannot be asked.
int threadsStartedIn(HMODULE module);
// Their start routines, as offsets into the image (for a failure's message:
// the module's symbols name them).
std::string threadStartsIn(HMODULE module);

// The system's own workers (the thread pool's, the audio service's) come and
// go on their own time: polls until this process has no more than `threads`
// threads and `handles` handles, or `timeoutMs` passes; true when it does.
bool footprintSettles(int threads, int handles, DWORD timeoutMs = 10000);

// True when `handle` no longer names anything.
bool handleIsClosed(HANDLE handle);

// Every handle a driver holds at this moment (threads, stop event, block events).
std::vector<HANDLE> handlesHeldBy(const DSDriver& driver);

// A recognisable sample for frame n of channel c (0 left, 1 right) of block b;
// never 0, so a written sample never looks like silence.
int16_t testSample(int block, int channel, int n);

// Writes block b's test samples into the ring slot, under its lock, as the
// card output side does.
void writeRingSlot(DSDriver& driver, int slot, int block);

class DirectSoundTest : public ::testing::Test {
 protected:
  int processingQueries() { return client.processingQueries(); }

  // Tests that count handles clear client.record, so that it takes no lock.
  // Outlives the driver of every test: the driver keeps it for its life.
  RecordingCardClient client;
};
