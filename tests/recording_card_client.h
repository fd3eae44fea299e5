// A back-end's way up as a test plays it: it answers whether anyone still
// processes and which card sides are in use from values the test sets at any
// time, counts every call, and keeps the time stamps of the ready blocks and
// the block shapes announced.
//
// Counting takes no lock. With `record` cleared nothing else happens either:
// a mutex the two DirectSound service threads happen to contend gets a wait
// event from the C runtime once, at a random moment, which a test counting
// handles would take for one the driver left behind.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "drivers/card_client.h"

class RecordingCardClient final : public CardClient {
 public:
  // Answers; tests change them at any time.
  std::atomic<bool> processing{true};
  std::atomic<int32_t> sides{0};
  // When false, calls are only counted.
  std::atomic<bool> record{true};

  void blockReady(int32_t timeStampMs) override {
    ++blocks_;
    if (!record.load()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    stamps_.push_back(timeStampMs);
    if (onBlock_) onBlock_(timeStampMs);
  }
  void blockShapeChanged(int32_t framesPerBlock) override {
    std::lock_guard<std::mutex> lock(mutex_);
    shapes_.push_back(framesPerBlock);
  }
  bool stillProcessing() override {
    ++queries_;
    return processing.load();
  }
  int32_t sidesInUse() override { return sides.load(); }
  void wakeForRequests() override { ++wakes; }
  void reloadBegins() override { ++reloadsBegun; }
  void reloadEnds() override { ++reloadsEnded; }

  // The back-end's requests to the host's thread, and the reloads it
  // bracketed for the host.
  std::atomic<int> wakes{0};
  std::atomic<int> reloadsBegun{0};
  std::atomic<int> reloadsEnded{0};

  // Called for every ready block on the thread that reported it. Setting a
  // handler waits for a call in progress, so clearing it means no further call.
  void setBlockHandler(std::function<void(int32_t timeStampMs)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    onBlock_ = std::move(handler);
  }

  int64_t blockCount() const { return blocks_.load(); }
  int processingQueries() const { return queries_.load(); }
  std::vector<int32_t> timeStamps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stamps_;
  }
  std::vector<int32_t> blockShapes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shapes_;
  }
  // Forgets the time stamps and shapes kept so far; the counts go on.
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    stamps_.clear();
    shapes_.clear();
  }

 private:
  std::mutex mutex_;
  std::function<void(int32_t)> onBlock_;
  std::vector<int32_t> stamps_;
  std::vector<int32_t> shapes_;
  std::atomic<int64_t> blocks_{0};
  std::atomic<int> queries_{0};
};
