// The host's processing, as the host runs it: on every trigger (message 141)
// it processes host frames, calling Process on every live instance with pin
// records whose buffers it owns. One trigger stands for one host frame under
// ASIO and for `framesPerBlock` frames (message 152) under DirectSound.
//
// Sources run before sinks, as in a host's graph: the card input side (the
// instance with output pins) first, then the card output side. Its input pins
// are fed by a generator, or by the card input side's output pins when wired
// as a loopback; any pin can be left without a buffer.
//
// Everything is allocated in prepare(): processing a trigger allocates nothing,
// so a test can count the plug-in's allocations while streaming.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "host/host_double.h"

class ProcessingLoop {
 public:
  static constexpr int kMaxPins = 256;

  explicit ProcessingLoop(HostDouble& host);
  ~ProcessingLoop();

  // Samples per pin in each host frame; the plug-in reported it with 137.
  int frameLength = 512;
  // With followFrameSize, each later message 137 becomes the frame length,
  // up to maxFrameLength (at least frameLength), for which prepare() makes
  // room: a host that takes the card's new buffer size mid-run.
  bool followFrameSize = false;
  int maxFrameLength = 0;
  // Host frames per trigger: 1 under ASIO; the last message 152 under
  // DirectSound when `followFramesPerBlock` is set.
  int framesPerTrigger = 1;
  bool followFramesPerBlock = false;
  // The card input side's output pin i feeds the card output side's input pin i.
  bool loopback = false;
  // Sample n (counted from the first frame of the run) of input pin `pin`
  // when not wired as a loopback.
  std::function<double(int pin, int64_t n)> generator;
  // Pins left without a buffer: the pin record's sample pointer is null.
  std::vector<int> unconnectedInputs;
  std::vector<int> unconnectedOutputs;
  // The host's processing flag (bit 0 of the first byte).
  uint8_t processFlag = 1;
  // Keeps the first `captureLimit` samples that each card-input-side pin
  // delivered, for tests to compare.
  int captureLimit = 0;
  // Called on the trigger's thread before its frames are processed.
  std::function<void(const HostMessage&)> triggerObserver;
  // Called with what each connected input pin of the card output side is
  // about to receive in a frame, generated or looped back.
  std::function<void(int pin, const double* samples, int count)> sinkObserver;
  // Called with what each connected output pin of the card input side has
  // just delivered in a frame, pins in order.
  std::function<void(int pin, const double* samples, int count)> sourceObserver;

  // Allocates the buffers for the pins the live instances have, and starts
  // answering triggers.
  void prepare();
  // What prepare() allocates for the sample buffers of these pins, in 64
  // bits: a frame length no 32-bit process could hold still has its figure.
  static int64_t bytesFor(int sourcePins, int sinkPins, int frameLength, bool loopback);
  // Stops answering triggers.
  void detach();

  int64_t framesProcessed() const { return frames_.load(); }
  int currentFrameLength() const { return length_.load(); }
  // Samples per pin processed since prepare(), whatever the frame lengths.
  int64_t samplesProcessed() const { return samplesDone_.load(); }
  // What the card input side delivered on output pin `pin`, in order.
  const std::vector<double>& captured(int pin) const { return captured_[pin]; }
  int64_t capturedCount(int pin) const { return capturedCount_[pin].load(); }

  // Runs `count` host frames now, as a trigger would.
  void processFrames(int count);

 private:
  void onTrigger(const HostMessage& message);
  void processOneFrame();
  bool isUnconnected(const std::vector<int>& pins, int pin) const;

  HostDouble& host_;
  std::vector<double> sourceBuffers_;  // card input side's outputs, pins in use x frameLength
  std::vector<double> sinkBuffers_;    // card output side's inputs when generated
  std::vector<PinRecord> sourceRecords_;
  std::vector<PinRecord> sinkRecords_;
  std::vector<PinRecord*> sourcePointers_;
  std::vector<PinRecord*> sinkPointers_;
  std::vector<PinRecord*> noPins_;
  std::vector<std::vector<double>> captured_;
  std::vector<std::atomic<int64_t>> capturedCount_;
  std::atomic<int64_t> frames_{0};
  std::atomic<int64_t> samplesDone_{0};  // per pin, since the run's first frame
  std::atomic<int> length_{0};
  int capacity_ = 0;
  std::atomic<int32_t> lastFramesPerBlock_{1};
};
