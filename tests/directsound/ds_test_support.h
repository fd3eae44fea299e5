// What the DirectSound tests share: waiting on observable effects, counting
// the process's threads, telling closed handles, and a fixture whose host
// double is the process's shared host and answers "still processing".
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "plugin/process_state.h"
#include "host/host_double.h"

class DSDriver;

// Polls `done` until it answers true; false when `timeoutMs` passes first.
// The timeout only guards against a hang: tests never measure time with it.
bool waitUntil(const std::function<bool()>& done, DWORD timeoutMs = 20000);

// Threads of this process, from a Toolhelp snapshot.
int processThreadCount();

// Handles this process holds, from the system's handle table; -1 when it
// cannot be read. (GetProcessHandleCount answers 0 under Wine.)
int processHandleCount();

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

// A host that answers "still processing" and counts triggers without taking
// a lock, for tests that count handles: a mutex that the two service threads
// happen to contend gets a wait event from the C runtime once, at a random
// moment, which would count as a handle the driver left behind.
void useLockFreeHost();
int64_t lockFreeHostTriggers();

class DirectSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedRoles_ = RoleMask.load();
    sharedHostCallback = HostDouble::callback();
    host.answers.processing = 1;
  }
  void TearDown() override { RoleMask = savedRoles_; }

  int processingQueries() {
    return static_cast<int>(host.messagesWithCode(host_message::kProcessingQuery).size());
  }

  HostDouble host;

 private:
  int32_t savedRoles_ = 0;
};
