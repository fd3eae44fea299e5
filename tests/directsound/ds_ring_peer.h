// What the tests look at inside a DirectSound driver's ring: its slots, their
// locks, the capture store and the turn-over, which the streaming code alone
// may touch.
#pragma once

#include "drivers/directsound/ds_driver.h"
#include "drivers/directsound/ds_ring.h"

struct DSRingTestPeer {
  static int32_t writeSlot(DSDriver& d) { return d.ring().writeSlot_.load(); }
  static int32_t readSlot(DSDriver& d) { return d.ring().readSlot_.load(); }
  static int16_t* playback(DSDriver& d, int slot, int channel) {
    return d.ring().playbackRing_[slot][channel];
  }
  static int16_t* capture(DSDriver& d, int channel) { return d.ring().captureChannels_[channel]; }
  static CRITICAL_SECTION& lock(DSDriver& d, int slot) { return d.ring().slotLocks_[slot]; }
  // A whole block written into the slot, as the card output side's writes
  // mark it; under the slot's lock.
  static void markFilled(DSDriver& d, int slot) {
    d.ring().filled_[slot] = d.blockLength;
    d.ring().writerResting_ = false;
  }
  static int16_t* playbackInterleave(DSDriver& d) { return d.ring().playbackInterleave_; }
  static int16_t* captureInterleave(DSDriver& d) { return d.ring().captureInterleave_; }
};
