/*
 * Plays the host's engine: a trigger reaches this object through a handler held by HostDouble and
 * runs whole frames on the thread that sent it. prepare must come first, since it sizes the
 * buffers, points the pin records at them and only then registers the handlers. Within a frame,
 * instances with output pins run before those with input pins, so looped-back samples arrive in
 * the same frame.
 */
#include "host/processing_loop.h"

#include <algorithm>

// Looped back, one set of buffers serves both sides, so only the larger pin count is charged. With
// 2 source pins, 4 sink pins and 512 samples that is 4 * 512 * 8 = 16384 bytes, against 6 * 512 *
// 8 = 24576 otherwise.
int64_t ProcessingLoop::bytesFor(int sourcePins, int sinkPins, int frameLength, bool loopback) {
  const int64_t sources = std::max(loopback ? std::max(sourcePins, sinkPins) : sourcePins, 0);
  const int64_t sinks = loopback ? 0 : std::max(sinkPins, 0);
  return (sources + sinks) * std::max(frameLength, 0) * int64_t{sizeof(double)};
}

// The counters get their number here because atomics cannot be copied or moved, which rules out
// resizing the vector; prepare only zeroes them.
ProcessingLoop::ProcessingLoop(HostDouble& host) : host_(host), capturedCount_(kMaxPins) {}

// The handlers capture this object, so they must be gone before its members are.
ProcessingLoop::~ProcessingLoop() { detach(); }

void ProcessingLoop::prepare() {
  capacity_ = std::max(frameLength, maxFrameLength);
  length_ = frameLength;
  samplesDone_ = 0;
  // Buffers for the pins the instances have now, not for every pin there
  // could be: a long frame on 256 pins would not fit in a 32-bit process.
  // Records for the other pins say "not connected", so a pin added later
  // is served without a buffer rather than with a stray one.
  int sources = 0, sinks = 0;
  OzoEffect* instances[2] = {};
  const int live = host_.liveInstancesInto(instances, 2);
  for (int k = 0; k < live; ++k) {
    sources = std::max(sources, std::clamp(host_.outputPins(instances[k]), 0, kMaxPins));
    sinks = std::max(sinks, std::clamp(host_.inputPins(instances[k]), 0, kMaxPins));
  }
  // Looped back, the sinks read the sources' buffers.
  if (loopback) sources = std::max(sources, sinks);
  // Room for the longest frame the host may be told of.
  const size_t length = static_cast<size_t>(std::max(capacity_, 0));
  sourceBuffers_.assign(static_cast<size_t>(sources) * length, 0.0);
  sinkBuffers_.assign(loopback ? 0 : static_cast<size_t>(sinks) * length, 0.0);
  sourceRecords_.assign(kMaxPins, PinRecord{});
  sinkRecords_.assign(kMaxPins, PinRecord{});
  sourcePointers_.assign(kMaxPins, nullptr);
  sinkPointers_.assign(kMaxPins, nullptr);
  noPins_.assign(1, nullptr);
  for (int pin = 0; pin < kMaxPins; ++pin) {
    // Pins are spaced by capacity, not by the current length: with room for 1024 samples pin 2
    // starts at 2048, even while frames are 512 long.
    const size_t offset = static_cast<size_t>(pin) * length;
    sourceRecords_[pin].samples = pin >= sources || isUnconnected(unconnectedOutputs, pin)
                                      ? nullptr
                                      : sourceBuffers_.data() + offset;
    sourceRecords_[pin].count = frameLength;
    // Looped back, an input whose matching output is left unconnected still gets a buffer, one
    // that no source record points at.
    sinkRecords_[pin].samples = pin >= sinks || isUnconnected(unconnectedInputs, pin)
                                    ? nullptr
                                    : (loopback ? sourceBuffers_.data() : sinkBuffers_.data()) + offset;
    sinkRecords_[pin].count = frameLength;
    sourcePointers_[pin] = &sourceRecords_[pin];
    sinkPointers_[pin] = &sinkRecords_[pin];
  }
  captured_.assign(kMaxPins, std::vector<double>());
  // Reserved to the limit, so the inserts made while streaming do not reallocate.
  for (int pin = 0; pin < sources; ++pin) captured_[pin].reserve(static_cast<size_t>(captureLimit));
  for (auto& count : capturedCount_) count = 0;
  frames_ = 0;

  lastFramesPerBlock_ = 1;
  // Blocks told before the handler was set are found in the log; the last one counts, and 1 stands
  // if none was kept.
  for (const HostMessage& m : host_.messagesWithCode(host_message::kFramesPerBlock)) {
    lastFramesPerBlock_ = static_cast<int32_t>(m.value);
  }
  host_.setFramesPerBlockHandler([this](int32_t frames) { lastFramesPerBlock_ = frames; });
  host_.setTriggerHandler([this](const HostMessage& m) { onTrigger(m); });
  if (followFrameSize) {
    // The buffers do not grow mid-run, so with room for 1024 a reported 2048 runs as 1024.
    host_.setFrameSizeHandler([this](int32_t frames) { length_ = std::clamp(frames, 0, capacity_); });
  }
}

void ProcessingLoop::detach() {
  host_.setTriggerHandler(nullptr);
  host_.setFramesPerBlockHandler(nullptr);
  if (followFrameSize) host_.setFrameSizeHandler(nullptr);
}

bool ProcessingLoop::isUnconnected(const std::vector<int>& pins, int pin) const {
  return std::find(pins.begin(), pins.end(), pin) != pins.end();
}

void ProcessingLoop::onTrigger(const HostMessage& message) {
  if (triggerObserver) triggerObserver(message);
  processFrames(followFramesPerBlock ? lastFramesPerBlock_.load() : framesPerTrigger);
}

void ProcessingLoop::processFrames(int count) {
  for (int i = 0; i < count; ++i) processOneFrame();
}

void ProcessingLoop::processOneFrame() {
  const int64_t first = samplesDone_.load();
  // Read once, so a size reported meanwhile waits for the next frame and the counts, observers and
  // sample position agree within this one.
  const int length = length_.load();
  for (int pin = 0; pin < kMaxPins; ++pin) {
    sourceRecords_[pin].count = length;
    sinkRecords_[pin].count = length;
  }
  OzoEffect* instances[2] = {};
  const int live = host_.liveInstancesInto(instances, 2);
  // Sources first: an instance with output pins is the card input side.
  for (int k = 0; k < live; ++k) {
    OzoEffect* instance = instances[k];
    const int outputs = std::min(host_.outputPins(instance), kMaxPins);
    if (outputs <= 0) continue;
    instance->Process(noPins_.data(), sourcePointers_.data(), &processFlag);
    if (sourceObserver) {
      for (int pin = 0; pin < outputs; ++pin) {
        if (sourceRecords_[pin].samples) sourceObserver(pin, sourceRecords_[pin].samples, length);
      }
    }
    for (int pin = 0; pin < outputs && captureLimit > 0; ++pin) {
      if (!sourceRecords_[pin].samples) continue;
      std::vector<double>& kept = captured_[pin];
      // With a limit of 1000 and frames of 512, the first frame keeps 512 samples, the second 488
      // and later ones none.
      const size_t room = static_cast<size_t>(captureLimit) - kept.size();
      const size_t take = std::min(room, static_cast<size_t>(length));
      kept.insert(kept.end(), sourceRecords_[pin].samples, sourceRecords_[pin].samples + take);
      // Stored after the insert, so a count read on another thread does not run ahead of the
      // samples.
      capturedCount_[pin] = static_cast<int64_t>(kept.size());
    }
  }
  for (int k = 0; k < live; ++k) {
    OzoEffect* instance = instances[k];
    const int inputs = std::min(host_.inputPins(instance), kMaxPins);
    if (inputs <= 0) continue;
    if (!loopback && generator) {
      for (int pin = 0; pin < inputs; ++pin) {
        double* samples = sinkRecords_[pin].samples;
        if (!samples) continue;
        // Positions continue from the frames before, so a change of length leaves no gap in the
        // generated signal.
        for (int j = 0; j < length; ++j) samples[j] = generator(pin, first + j);
      }
    }
    if (sinkObserver) {
      for (int pin = 0; pin < inputs; ++pin) {
        if (sinkRecords_[pin].samples) sinkObserver(pin, sinkRecords_[pin].samples, length);
      }
    }
    instance->Process(sinkPointers_.data(), noPins_.data(), &processFlag);
  }
  samplesDone_ = first + length;
  ++frames_;
}
