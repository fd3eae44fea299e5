/*
 * Plays the host's side towards plug-in instances: it loads and ends them, receives their messages
 * through one static callback, and keeps a log and per-instance state to be read back. A message
 * goes from dispatch to the current HostDouble's handle, which logs it, runs a matching handler,
 * and then answers through answerOverride or standardAnswer; triggers stop after the handler.
 * `mutex_` guards the log, the live list and the instance state, while `handlerMutex_` guards the
 * handlers. Calls into an instance are made without `mutex_`, because the instance may send
 * messages back during them.
 */
#include "host/host_double.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
// The callback is a plain function with no context argument, so the receiving host is found here.
// The host constructed last receives the messages.
std::atomic<HostDouble*> currentHost{nullptr};

// Tells whether handle may read an int32 through `value`. For the codes listed a non-null value
// must point to at least four readable bytes; `arg` plays no part.
bool pointsToInt32(int32_t code, int32_t arg, intptr_t value) {
  if (!value) return false;
  if (code == host_message::kFrameSizeReport || code == host_message::kSampleRateReport) return true;
  return code == host_message::kControlMessage;
}
}  // namespace

HostDouble::HostDouble() { currentHost = this; }

HostDouble::~HostDouble() {
  // Clears the pointer only if it still names this host, so a host constructed later stays
  // current. The local copy is needed because a failed exchange overwrites its expected value.
  HostDouble* self = this;
  currentHost.compare_exchange_strong(self, nullptr);
}

HostCallback HostDouble::callback() { return &HostDouble::dispatch; }
HostDouble* HostDouble::current() { return currentHost.load(); }

int32_t __cdecl HostDouble::dispatch(OzoEffect* instance, int32_t code, int32_t arg,
                                     intptr_t value) {
  HostDouble* host = currentHost.load();
  return host ? host->handle(instance, code, arg, value) : 0;
}

// The instance joins the live list only after loadEffect returns. Messages it sends while loading
// are handled and get their state, but control messages from others do not reach it yet.
OzoEffect* HostDouble::create(const PluginModule& plugin, int32_t hostValue, HWND window) {
  if (!plugin.loadEffect) return nullptr;
  OzoEffect* instance = plugin.loadEffect(callback(), hostValue, window);
  if (instance) {
    std::lock_guard<std::mutex> lock(mutex_);
    live_.push_back(instance);
  }
  return instance;
}

void HostDouble::destroy(OzoEffect* instance, int flags) {
  {
    // Leaves the live list first, so that no control message is passed on to an instance that is
    // being ended.
    std::lock_guard<std::mutex> lock(mutex_);
    live_.erase(std::remove(live_.begin(), live_.end(), instance), live_.end());
  }
  // Through the vtable, as the host ends an instance.
  instance->Destroy(flags);
  // The state goes after Destroy, since messages sent during it may still read or write that
  // state; erased earlier, the entry would be created again. The pointer serves only as a key by
  // now.
  std::lock_guard<std::mutex> lock(mutex_);
  instances_.erase(instance);
}

// Handlers run with `handlerMutex_` held. Once a setter returns, the old handler is therefore no
// longer running, and a handler must not call a setter or cause, on its own thread, a message that
// runs a handler.
void HostDouble::setTriggerHandler(std::function<void(const HostMessage&)> handler) {
  std::lock_guard<std::mutex> lock(handlerMutex_);
  onTrigger_ = std::move(handler);
}

void HostDouble::setFramesPerBlockHandler(std::function<void(int32_t)> handler) {
  std::lock_guard<std::mutex> lock(handlerMutex_);
  onFramesPerBlock_ = std::move(handler);
}

void HostDouble::setFrameSizeHandler(std::function<void(int32_t)> handler) {
  std::lock_guard<std::mutex> lock(handlerMutex_);
  onFrameSize_ = std::move(handler);
}

// Returns how many were written, not how many live: with three instances and `max` 2 it gives 2.
int HostDouble::liveInstancesInto(OzoEffect** into, int max) {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (OzoEffect* instance : live_) {
    if (n < max) into[n++] = instance;
  }
  return n;
}

std::vector<OzoEffect*> HostDouble::liveInstances() {
  std::lock_guard<std::mutex> lock(mutex_);
  return live_;
}

int32_t HostDouble::handle(OzoEffect* instance, int32_t code, int32_t arg, intptr_t value) {
  // The pointed-to number is copied on arrival, so a logged message can be read after the sender's
  // variable is gone.
  HostMessage message{instance, code, arg, value, false, 0};
  if (pointsToInt32(code, arg, value)) {
    message.hasPointee = true;
    message.pointee = *reinterpret_cast<const int32_t*>(value);
  }

  // Each trigger is counted, but logged only when both record flags are set. It is answered with 0
  // and never reaches answerOverride.
  if (code == host_message::kTrigger) {
    triggers_.fetch_add(1);
    if (recordTriggers.load() && recordMessages.load()) {
      std::lock_guard<std::mutex> lock(mutex_);
      log_.push_back(message);
    }
    std::lock_guard<std::mutex> lock(handlerMutex_);
    if (onTrigger_) onTrigger_(message);
    return 0;
  }

  // Logged before the handlers and the answer, and unlocked again, so a handler can call
  // messages() and find this message there.
  if (recordMessages.load()) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(message);
  }
  if (code == host_message::kFramesPerBlock) {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    if (onFramesPerBlock_) onFramesPerBlock_(static_cast<int32_t>(value));
  }
  if (code == host_message::kFrameSizeReport && message.hasPointee) {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    if (onFrameSize_) onFrameSize_(message.pointee);
  }

  // Neither mutex is held here. What the override writes to `answer` counts only if it returns
  // true; otherwise the standard answer is given.
  int32_t answer = 0;
  if (answerOverride && answerOverride(message, answer)) return answer;
  return standardAnswer(message);
}

int32_t HostDouble::standardAnswer(HostMessage& m) {
  using namespace host_message;
  switch (m.code) {
    case kOwnerQuery:
      return answers.ownerQuery.load();
    case kNewOwnerContext:
      return answers.newOwnerContext.load();
    case kOwnerContextLeft:
      return answers.ownerContextLeft.load();
    case kProcessingQuery:
      // An `arg` of 0 asks one question and any other value the other, each with its own
      // configurable answer.
      return m.arg == 0 ? answers.syncQuery.load() : answers.processing.load();
    case kPinFormatSize:
      return answers.pinFormatSize.load();
    case kGetInputPinCount: {
      std::lock_guard<std::mutex> lock(mutex_);
      // The lookup creates a default entry for an instance not seen before, so a query may come
      // before anything was set.
      return instances_[m.instance].inputs;
    }
    case kGetOutputPinCount: {
      std::lock_guard<std::mutex> lock(mutex_);
      return instances_[m.instance].outputs;
    }
    case kSetInputPinCount: {
      std::lock_guard<std::mutex> lock(mutex_);
      instances_[m.instance].inputs = m.arg;
      return 0;
    }
    case kSetOutputPinCount: {
      std::lock_guard<std::mutex> lock(mutex_);
      instances_[m.instance].outputs = m.arg;
      return 0;
    }
    case kSaveSettings: {
      if (m.arg <= 0 || !m.value) return 0;
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(m.value);
      std::lock_guard<std::mutex> lock(mutex_);
      auto& saved = instances_[m.instance].saved;
      // Saves append: one of 4 bytes and then one of 6 leave 10 bytes, in that order.
      saved.insert(saved.end(), bytes, bytes + m.arg);
      return 0;
    }
    // Reads on from where the last load ended. With 10 bytes saved and no limit, two loads of 6
    // give 6 and then 4, and a third gives none. The answer is 0 in each case, so the sender is
    // not told how much was copied.
    case kLoadSettings: {
      if (m.arg <= 0 || !m.value) return 0;
      std::lock_guard<std::mutex> lock(mutex_);
      InstanceState& state = instances_[m.instance];
      size_t wanted = static_cast<size_t>(m.arg);
      // A negative limit means none. Otherwise it caps each load by itself: with a limit of 3, a
      // load of 6 gets 3 bytes and the next one goes on from there.
      const int32_t limit = loadAnswerLimit.load();
      if (limit >= 0) wanted = std::min(wanted, static_cast<size_t>(limit));
      // The inner minimum keeps the unsigned subtraction from wrapping.
      const size_t available = state.saved.size() - std::min(state.readOffset, state.saved.size());
      const size_t given = std::min(wanted, available);
      std::memcpy(reinterpret_cast<void*>(m.value), state.saved.data() + state.readOffset, given);
      state.readOffset += given;
      return 0;
    }
    case kDeclareProperty: {
      if (!m.value) return 0;
      const auto* d = reinterpret_cast<const PropertyDescriptor*>(m.value);
      DeclaredProperty p;
      // Bounded by the array, so a name that fills it without a terminator is still read
      // correctly. The text, choices and raw bytes are copied, and the record does not depend on
      // the descriptor afterwards.
      p.name.assign(d->name, strnlen(d->name, sizeof d->name));
      p.isChoice = d->isChoice;
      p.word284 = d->four1;
      p.word288 = d->four2;
      p.id = d->id;
      p.listWord0 = p.listWord1 = 0;
      p.rawDescriptor.assign(reinterpret_cast<const uint8_t*>(d),
                             reinterpret_cast<const uint8_t*>(d) + sizeof *d);
      // Without a choice list both list words stay 0 and `choices` stays empty.
      if (d->choices) {
        p.listWord0 = d->choices->two;
        p.listWord1 = d->choices->sixteen;
        for (int i = 0; i < d->choices->count; ++i) {
          // An entry without a value pointer is recorded with the value 0.
          const ChoiceEntry& e = d->choices->first[i];
          p.choices.emplace_back(std::string(e.text, strnlen(e.text, sizeof e.text)),
                                 e.value ? *e.value : 0);
        }
      }
      std::lock_guard<std::mutex> lock(mutex_);
      instances_[m.instance].properties.push_back(p);
      return 0;
    }
    case kControlMessage: {
      // The host passes the code and pointer on to the other instances.
      for (OzoEffect* target : liveInstances()) {
        // The sender is skipped. The loop runs over a copy of the live list with `mutex_` free, so
        // a target may send messages from inside this call.
        if (target != m.instance) target->OnControlMessage(m.arg, reinterpret_cast<void*>(m.value), 0);
      }
      return 0;
    }
    default:
      return 0;
  }
}

std::vector<HostMessage> HostDouble::messages() {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

// Filters a copy of the log, so messages arriving meanwhile are not included.
std::vector<HostMessage> HostDouble::messagesWithCode(int32_t code) {
  std::vector<HostMessage> matching;
  for (const HostMessage& m : messages()) {
    if (m.code == code) matching.push_back(m);
  }
  return matching;
}

// Empties the log only; the trigger count and the instance state stay.
void HostDouble::clearMessages() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

// Like the other accessors by instance, this adds a default entry when the instance has none.
int HostDouble::inputPins(OzoEffect* instance) {
  std::lock_guard<std::mutex> lock(mutex_);
  return instances_[instance].inputs;
}

int HostDouble::outputPins(OzoEffect* instance) {
  std::lock_guard<std::mutex> lock(mutex_);
  return instances_[instance].outputs;
}

void HostDouble::setPins(OzoEffect* instance, int inputs, int outputs) {
  std::lock_guard<std::mutex> lock(mutex_);
  instances_[instance].inputs = inputs;
  instances_[instance].outputs = outputs;
}

std::vector<uint8_t> HostDouble::savedSettings(OzoEffect* instance) {
  std::lock_guard<std::mutex> lock(mutex_);
  return instances_[instance].saved;
}

void HostDouble::setSavedSettings(OzoEffect* instance, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  instances_[instance].saved = bytes;
  // Rewinds, so the next load starts at the first of the new bytes.
  instances_[instance].readOffset = 0;
}

std::vector<DeclaredProperty> HostDouble::declaredProperties(OzoEffect* instance) {
  std::lock_guard<std::mutex> lock(mutex_);
  return instances_[instance].properties;
}

// Takes messages only for the calling thread, so it must run on the thread that owns the windows.
// It returns as soon as the queue is empty and does not wait.
void HostDouble::pumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

std::string describe(const HostMessage& m) {
  char who[24] = "(no instance)";
  if (m.instance) std::snprintf(who, sizeof who, "%p", static_cast<void*>(m.instance));
  char text[160];
  // `unsigned long` has 32 bits on Windows, so only the low half of a 64-bit value is shown:
  // 0x100000010 prints as 0x00000010.
  int n = std::snprintf(text, sizeof text, "%-13s message %3d  int %6d  value 0x%08lx", who,
                        m.code, m.arg, static_cast<unsigned long>(m.value));
  // snprintf returns the length the whole text would need, so after a cut `n` could point past the
  // buffer; the pointee is added only when the first part fitted.
  if (m.hasPointee && n > 0 && n < static_cast<int>(sizeof text)) {
    std::snprintf(text + n, sizeof text - n, "  -> %d", m.pointee);
  }
  return text;
}
