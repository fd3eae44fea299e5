// The abstract sound-card driver: what every back-end answers for the host,
// and the streaming switch. Both back-ends keep this order of operations.
//
// No virtual destructor on purpose: the owner keeps each back-end under its
// concrete type and destroys it through that type.
#pragma once

#include <cstdint>

namespace driver_kind {
constexpr int32_t kNone = -1;
constexpr int32_t kASIO = 1;
constexpr int32_t kDirectSound = 2;
// A kind some back-end answers to (kNone is none).
constexpr bool isBackEnd(int32_t kind) { return kind == kASIO || kind == kDirectSound; }
}  // namespace driver_kind

class GenericDriver {
 public:
  explicit GenericDriver(int32_t driverKind) : kind(driverKind), running(0) {}

  virtual int getKind() = 0;
  virtual int setFrameSize(int frames) = 0;
  virtual int setSampleRate(int hertz) = 0;
  virtual int getSampleRate() = 0;
  virtual int getFrameSize() = 0;
  virtual int start() = 0;
  virtual int stop() = 0;
  virtual int isRunning() = 0;
  // The back-end has become the one in use (chosen by the host, the user or
  // a restored record), under the process-wide lock. One that reads its
  // card lazily reads it now.
  virtual void becomesActive() {}

  const int32_t kind;
  int32_t running;

 protected:
  ~GenericDriver() = default;
};

// The two operations that read only the base's fields have one body for both
// back-ends, which derive from this class.
class BackEndBase : public GenericDriver {
 public:
  using GenericDriver::GenericDriver;
  int getKind() override { return kind; }
  int isRunning() override { return running; }

 protected:
  ~BackEndBase() = default;
};
