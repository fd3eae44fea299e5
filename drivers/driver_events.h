// What a back-end tells whoever streams through it when the card changes
// under it: a driver asked to be reloaded, the buffer size or rate in force
// differs, a run ended because the driver went away. The plug-in implements
// it; a test can hand in a recording one.
#pragma once

#include <cstdint>

class DriverEvents {
 public:
  // Any thread, the driver's own included, inside the driver's call: the
  // driver asked for something that must be done on the host's thread.
  // Only records and wakes; the woken thread calls the back-end's
  // serviceRequests. Allocates nothing and takes no lock.
  virtual void wakeForRequests() = 0;
  // Host's thread: a reload begins and ends, bracketed for the host as a
  // change in the driver's control panel is.
  virtual void reloadBegins() = 0;
  virtual void reloadEnds() = 0;
  // Host's thread: the frame size and rate now in force; whatever differs
  // from what the host was last told is reported to it.
  virtual void shapeInForce(int32_t frames, int32_t rate) = 0;
  // Host's thread: the channels may have changed with a reload.
  virtual void channelsMayHaveChanged() = 0;
  // Host's thread: a run ended because the driver could not be loaded again.
  virtual void runEndedByDriver() = 0;

 protected:
  ~DriverEvents() = default;
};
