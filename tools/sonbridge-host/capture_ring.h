// What the card input side delivers, on its way from the back-end's thread
// to the recording file: a ring of interleaved frames with one writer (the
// thread that delivers the triggers) and one reader (the main thread, which
// drains it into the file between polls). The writer never waits and never
// allocates; when the reader falls a whole ring behind, the frames that do
// not fit are counted as dropped rather than overwriting unread ones.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "tools/sonbridge-host/signal_source.h"

namespace sonbridge_host {

class CaptureRing {
 public:
  CaptureRing(int channels, int frameCapacity, CardScale scale);

  // The writer: pin after pin of one host frame, each `count` samples.
  void observe(int pin, const double* samples, int count);
  // The reader: appends the frames ready to `into`, interleaved; answers how many.
  size_t drain(std::vector<int32_t>& into);

  int64_t droppedFrames() const { return dropped_.load(); }
  // Frames published and not yet drained; the writer asks, to tell the
  // reader in time.
  int64_t pendingFrames() const { return written_.load() - read_.load(); }
  int64_t capacity() const { return capacity_; }
  int channels() const { return channels_; }

 private:
  const int channels_;
  const int64_t capacity_;  // frames
  const CardScale scale_;
  std::vector<int32_t> slots_;
  std::atomic<int64_t> written_{0};  // frames published to the reader
  std::atomic<int64_t> read_{0};     // frames the reader is done with
  std::atomic<int64_t> dropped_{0};
  bool dropping_ = false;  // the writer's own: the host frame being observed does not fit
};

}  // namespace sonbridge_host
