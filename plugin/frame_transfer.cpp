// Moving one host frame between the pins and the card: the card output side
// hands its input pins to the back-end in use, the card input side has the
// back-end fill its output pins. The pins go over as channel views built on
// the stack, so the back-end never sees the host's records.
//
// The host's pin records are outside input: a negative count moves nothing,
// and the back-end reads or writes nothing beyond its own stores.
#include <algorithm>

#include "drivers/card_port.h"
#include "drivers/driver_state.h"
#include "plugin/host_protocol.h"
#include "plugin/plug_in.h"
#include "plugin/process_state.h"

namespace {

// Views of the first `pins` pins; answers how many it made. Pins beyond the
// most a card carries are left out, as no back-end would move them.
inline int viewPins(PinRecord** pins, int count, ChannelView (&views)[CardPort::kMaxChannels]) {
  if (!pins || count <= 0) return 0;
  const int n = std::min(count, CardPort::kMaxChannels);
  for (int i = 0; i < n; ++i) {
    const PinRecord* pin = pins[i];
    views[i] = pin ? ChannelView{pin->samples, std::max(pin->count, 0)} : ChannelView{nullptr, 0};
  }
  return n;
}

// The host's answer to a pin count (message 129 or 130), asked on every
// frame: straight through the callback, as the count carries no value the
// plug-in notes (what sendToHost does besides), and without a virtual call.
inline int pinCountFromHost(OzoEffect& instance, int32_t code) {
  return instance.hostCallback ? instance.hostCallback(&instance, code, 0, 0) : 0;
}

}  // namespace

// The back-end is the one whose run streams (found once a run, when its
// guard opens): with none, there is nothing to move.
int PlugIn::Process(PinRecord** inputs, PinRecord** outputs, uint8_t* flags) {
  if (!flags || !(flags[0] & 1)) return 1;
  CardPort* port = streamingPort();
  if (!port) return 1;
  ChannelView views[CardPort::kMaxChannels];
  if (role == instance_role::kCardOutput) {
    const int n = viewPins(inputs, pinCountFromHost(*this, host_message::kGetInputPinCount), views);
    if (port->writeFrame(views, n, writePosition)) silencePending = false;
  } else if (role == instance_role::kCardInput) {
    const int n = viewPins(outputs, pinCountFromHost(*this, host_message::kGetOutputPinCount), views);
    port->readFrame(views, n, readPosition);
  }
  return 1;
}

int PlugIn::OnHostEvent(int kind, int code, int, int) {
  if (kind != 1) return 0;
  if (code == 1) silencePending = true;
  // The host announced a stop (code 1) and no output was written since:
  // clear what the card would otherwise keep repeating.
  if (code == 2 && silencePending) {
    if (CardPort* port = activePort()) port->silenceOutputs(GetInputPinCount());
  }
  return 0;
}
