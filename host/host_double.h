// A host for the plug-in, small enough to read: it answers the plug-in's
// messages from settings the caller controls, records every message, keeps
// each instance's pins and saved settings, and passes control messages (133)
// on to the other live instances. Tests read as "host does X, plug-in answers Y"; the
// command-line host uses the same class.
//
// The plug-in's callback carries no user data, so one HostDouble at a time is
// the current host; its callback may be called from any thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/host_protocol.h"
#include "plugin/ozo_effect.h"
#include "host/plugin_module.h"

struct HostMessage {
  OzoEffect* instance;
  int32_t code;
  int32_t arg;
  intptr_t value;
  bool hasPointee;  // value pointed to an int32 the protocol defines
  int32_t pointee;
};

// A property the plug-in declared, copied out of the pointers it passed.
struct DeclaredProperty {
  std::string name;
  uint8_t isChoice;
  int32_t word284;
  int32_t word288;
  int32_t id;
  int32_t listWord0;
  int32_t listWord1;
  std::vector<std::pair<std::string, int32_t>> choices;
  std::vector<uint8_t> rawDescriptor;  // the 300 bytes as passed
};

class HostDouble {
 public:
  // Answers the host gives; tests change them at any time.
  struct Answers {
    std::atomic<int32_t> ownerQuery{100};        // 15
    std::atomic<int32_t> newOwnerContext{100};   // 135
    std::atomic<int32_t> ownerContextLeft{100};  // 136
    std::atomic<int32_t> processing{0};          // 22 with -2: non-zero while processing
    std::atomic<int32_t> syncQuery{0};           // 22 with 0
    std::atomic<int32_t> pinFormatSize{4096};    // 11
  };

  HostDouble();
  ~HostDouble();
  HostDouble(const HostDouble&) = delete;
  HostDouble& operator=(const HostDouble&) = delete;

  static HostCallback callback();
  static HostDouble* current();

  // Creates an instance through the module's LoadEffect and, when one
  // results, counts it among the live instances.
  OzoEffect* create(const PluginModule& plugin, int32_t hostValue = 0, HWND window = nullptr);
  // Ends an instance through its Destroy, with bit 0 set unless told.
  void destroy(OzoEffect* instance, int flags = 1);
  std::vector<OzoEffect*> liveInstances();
  // Copies up to `max` live instances into `into` without allocating.
  int liveInstancesInto(OzoEffect** into, int max);

  Answers answers;
  // Consulted before the standard answer; returns true when it answered.
  std::function<bool(const HostMessage&, int32_t& answer)> answerOverride;
  // Called for every trigger (141) on the thread that sent it, and for every
  // message 152 with its frames per block. Setting a handler waits for a
  // trigger in progress to finish, so clearing it means no further call.
  void setTriggerHandler(std::function<void(const HostMessage&)> handler);
  void setFramesPerBlockHandler(std::function<void(int32_t)> handler);
  // Called for every message 137 with the frame size it reports.
  void setFrameSizeHandler(std::function<void(int32_t)> handler);
  // When false, triggers are counted but not kept in the message log.
  std::atomic<bool> recordTriggers{true};
  // When false, nothing is kept in the message log: a streaming run then
  // costs the host no memory.
  std::atomic<bool> recordMessages{true};
  // How many bytes of each message 14 are filled; -1 = all that is asked.
  std::atomic<int32_t> loadAnswerLimit{-1};

  std::vector<HostMessage> messages();
  std::vector<HostMessage> messagesWithCode(int32_t code);
  void clearMessages();
  int64_t triggerCount() const { return triggers_.load(); }

  int inputPins(OzoEffect* instance);
  int outputPins(OzoEffect* instance);
  void setPins(OzoEffect* instance, int inputs, int outputs);

  std::vector<uint8_t> savedSettings(OzoEffect* instance);
  void setSavedSettings(OzoEffect* instance, const std::vector<uint8_t>& bytes);

  std::vector<DeclaredProperty> declaredProperties(OzoEffect* instance);

  // Dispatches the calling thread's waiting window messages.
  static void pumpMessages();

 private:
  struct InstanceState {
    int inputs = 0;
    int outputs = 0;
    std::vector<uint8_t> saved;
    size_t readOffset = 0;
    std::vector<DeclaredProperty> properties;
  };

  static int32_t __cdecl dispatch(OzoEffect* instance, int32_t code, int32_t arg, intptr_t value);
  int32_t handle(OzoEffect* instance, int32_t code, int32_t arg, intptr_t value);
  int32_t standardAnswer(HostMessage& message);

  std::mutex mutex_;
  std::mutex handlerMutex_;
  std::function<void(const HostMessage&)> onTrigger_;
  std::function<void(int32_t)> onFramesPerBlock_;
  std::function<void(int32_t)> onFrameSize_;
  std::vector<HostMessage> log_;
  std::map<OzoEffect*, InstanceState> instances_;
  std::vector<OzoEffect*> live_;
  std::atomic<int64_t> triggers_{0};
};

// Human-readable form of one message, for logs and the command-line host.
std::string describe(const HostMessage& message);
