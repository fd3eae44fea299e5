// The abstract sound-card driver: what every back-end answers for the host,
// and the streaming switch. Both back-ends keep this order of operations.
//
// No virtual destructor on purpose: the owner keeps each back-end under its
// concrete type and destroys it through that type.
#pragma once

#include <cstdint>

// The kinds are the values of the host's Driver property and of the saved
// settings record: a kind keeps its number for ever. Which kinds exist is
// the registration table's (drivers/driver_state.cpp): isBackEnd there.
namespace driver_kind {
constexpr int32_t kNone = -1;
constexpr int32_t kASIO = 1;
constexpr int32_t kDirectSound = 2;
constexpr int32_t kWASAPI = 3;
}  // namespace driver_kind

// Where the frame size in force comes from: typed by the user (the dialog's
// edit, the host's property) or chosen in the driver's own control panel,
// which setFrameSize then opens.
enum class FrameSizeSource { kTyped, kDriverPanel };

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
  // True on a thread the back-end streams on, inside its call to the host
  // (a trigger): a thread that another one, holding the process-wide lock,
  // may be waiting for as it stops or reloads the back-end.
  virtual bool streamsOnThisThread() { return false; }
  // A stop on such a thread while another holds the lock: ends the run as
  // far as that can be done without the lock (no further trigger, no frame
  // transfer) and returns at once; the lock's holder or the next call from
  // another thread releases what the run holds.
  virtual void endRunWithoutLock() {}
  virtual FrameSizeSource frameSizeSource() = 0;
  // For a back-end whose frame size and rate the settings record keeps: the
  // pair, taken whole or not at all.
  virtual void setFrameSizeAndRate(int /*frames*/, int /*hertz*/) {}
  // On the host's thread, under the process-wide lock, after the back-end's
  // client was woken for its requests (CardClient::wakeForRequests): carries
  // them out. True when a run stopped for a reload waits to go on: whether
  // the host still processes is asked out of the lock (a host may handle
  // that question under a lock of its own), and the answer handed to
  // resumeAfterRequests under the lock again. A start or a stop meanwhile
  // leaves nothing to resume; until then awaitsResume answers true for a
  // back-end whose paused run no longer counts as running.
  virtual bool serviceRequests() { return false; }
  virtual void resumeAfterRequests(bool /*hostProcesses*/) {}
  virtual bool awaitsResume() { return false; }
  // A back-end's one switch of its own (WASAPI's exclusive mode), shown as
  // the dialog's check box and kept in the settings record. The others have
  // none: always off, and setting it is refused.
  virtual bool modeSwitch() { return false; }
  // False when refused (no switch, or the card streams).
  virtual bool setModeSwitch(bool /*on*/) { return false; }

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
