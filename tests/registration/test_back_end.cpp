/*
 * Plays a back-end purely in memory: the setters, start, stop and the list choices change plain
 * fields, which tests read through one global pointer. The make, end and faces functions share
 * that pointer, so making twice keeps the first object, and after the end the faces are null. A
 * reload runs the other way, from this object to its client.
 */
#include "tests/registration/test_back_end.h"

#include <cstdio>
#include <new>

#include "drivers/driver_state.h"

TestBackEnd* testBackEnd = nullptr;

TestBackEnd::TestBackEnd(HWND, CardClient& client) : BackEndBase(kKind), client_(client) {}

int TestBackEnd::setFrameSize(int value) {
  // Zero, a negative size or a call during a run changes nothing; the caller learns this from the
  // returned size in force, so asking for 0 at 256 returns 256.
  if (value > 0 && !running) frames = value;
  return frames;
}

int TestBackEnd::setSampleRate(int value) {
  if (value > 0 && !running) rate = value;
  return rate;
}

int TestBackEnd::start() {
  running = 1;
  return 1;
}

int TestBackEnd::stop() {
  running = 0;
  return 1;
}

bool TestBackEnd::serviceRequests() {
  ++served;
  client_.reloadBegins();
  // The new shape is stored before the client hears of it, so a client that reads back the size or
  // rate gets 512 and 96000, and both reports fall inside the reload's bracket.
  frames = reloadedFrames;
  rate = reloadedRate;
  client_.shapeInForce(frames, rate);
  client_.channelsMayHaveChanged();
  client_.reloadEnds();
  return false;
}

int TestBackEnd::sampleRates(double* rates, int max) {
  const double offered[] = {48000, 96000};
  int n = 0;
  for (double r : offered) {
    if (n < max) rates[n++] = r;
  }
  return n;
}

void TestBackEnd::listEntries(int32_t side, ChoiceEntries& entries) {
  const bool output = side == card_side::kOutput;
  entries.count = kEntries;
  for (int i = 0; i < kEntries; ++i) {
    std::snprintf(entries.names[i], sizeof entries.names[i], "%s %d", output ? "Out" : "In", i);
  }
  entries.chosen = chosen[output ? 0 : 1];
}

DeviceChoice::Chosen TestBackEnd::chooseEntry(int32_t side, int position) {
  // With three entries, positions 0 to 2 are taken and 3 is refused, leaving the earlier choice in
  // place.
  if (position < 0 || position >= kEntries) return Chosen::kRefused;
  chosen[side == card_side::kOutput ? 0 : 1] = position;
  return Chosen::kAtNextStart;
}

// The registration's three functions, which drivers/driver_state.cpp names
// in the test build.
void makeTestBackEnd(HWND hostWindow, CardClient& client) {
  if (!testBackEnd) testBackEnd = new (std::nothrow) TestBackEnd(hostWindow, client);
}

void endTestBackEnd() {
  delete testBackEnd;
  testBackEnd = nullptr;
}

BackEndFaces testBackEndFaces() {
  TestBackEnd* b = testBackEnd;
  return b ? BackEndFaces{b, b, b} : BackEndFaces{nullptr, nullptr, nullptr};
}
