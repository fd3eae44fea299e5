// When the card changes under the plug-in: what the host was last told of
// the frame size and rate, and what the way up (plugin/card_client) does
// when a back-end says the card changed.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

class PlugIn;

// Every message the plug-in sends passes here; 137 and 138 are kept as what
// the host now believes. -1 until the host has been told.
void noteReportToHost(int32_t code, intptr_t value);
int32_t lastToldFrameSize();
int32_t lastToldSampleRate();
// The last instance has gone: the next host is told afresh.
void forgetToldShape();

// The notices of drivers/card_client.h that concern a changing card, from
// the back-end of `kind`. Only the back-end in use is heard: a notice left
// over from a back-end no longer in use tells the host nothing.
namespace card_changes {
// Posts the private request message to the window that wakes for requests,
// naming the back-end that asked (WM_APP_DRIVERREQUEST, wParam `kind`).
// When the window is gone (its thread has ended), the request waits for
// the next host call instead: takeUnwokenRequest answers its back-end's
// kind once, or driver_kind::kNone.
void wakeForRequests(int32_t kind);
int32_t takeUnwokenRequest();
void reloadBegins(int32_t kind);
void reloadEnds(int32_t kind);
void shapeInForce(int32_t kind, int32_t frames, int32_t rate);
void channelsMayHaveChanged(int32_t kind);
void runEndedByDriver(int32_t kind);

// The host is not called under the process-wide lock where that can be
// helped: a host holding a lock of its own around its calls into the
// plug-in and around its handling of a message would wait on the plug-in
// while the plug-in waits on it. A start under the lock holds its report of
// the frame size and rate; its caller sends it once out of the lock, and
// until then no trigger reaches the host (one due meanwhile is dropped).
// The frames per block (152) that a back-end tells in a start are held the
// same way, and go first.
void holdStartReports();
void sendHeldStartReports(PlugIn* instance);
bool triggersHeldBack();
// The making of the back-ends, under the lock, holds what they tell of their
// block until its caller has left the lock and sends it. It keeps nothing
// per thread: a host's loading thread may outlive the module.
void holdBackEndsBlock();
void sendHeldBackEndsBlock();
// Keeps `framesPerBlock` for whichever hold this thread is in; false when
// it is in none, and the caller sends it.
bool holdFramesPerBlock(int32_t framesPerBlock);
// Message 152 goes at every start and every accepted setter, news or not (a
// host may count on hearing it then); what it told last decides only
// whether a start's held 152 holds back the triggers.
void noteFramesPerBlockTold(int32_t framesPerBlock);
}  // namespace card_changes

namespace card_changes {
// What a driver's requests tell the host (a reload's begin and end, the
// shape, the channels, a run the driver ended), kept while they are carried
// out under the process-wide lock and sent once it is left, on the same
// thread, in the same order: a host whose handler takes a lock of its own,
// which another of its threads holds around a start, stop or Destroy, would
// otherwise wait on the plug-in while the plug-in waits on it.
class HeldReloadReports {
 public:
  enum class Kind : uint8_t { kBegins, kShape, kChannels, kEnds, kRunEnded };

  // Under the lock, around the back-end's work: what it tells on this thread
  // meanwhile is kept here.
  class Collecting {
   public:
    explicit Collecting(HeldReloadReports& reports);
    ~Collecting();
    Collecting(const Collecting&) = delete;
    Collecting& operator=(const Collecting&) = delete;

   private:
    HeldReloadReports* outer_;
  };

  // Out of the lock: what was kept, through `instance`, which the caller
  // holds alive; nothing more once it has ended for the host.
  void send(PlugIn* instance);
  // False when this thread keeps none (or this one is full): sent at once.
  static bool keep(Kind kind, int32_t frames = 0, int32_t rate = 0);

 private:
  struct Report {
    Kind kind;
    int32_t frames;
    int32_t rate;
  };
  static constexpr int kMaxReports = 16;
  Report reports_[kMaxReports] = {};
  int count_ = 0;
  std::atomic<DWORD> thread_{0};
};
}  // namespace card_changes

// The window that wakes for a driver's requests: the owner's, from the
// start of a run. Every instance's dialog is noted at its birth; an instance
// that goes takes its window back, and the request window passes to the
// other live instance's.
void setRequestWindow(HWND window);
void noteInstanceWindow(HWND window);
// Calls `visit` with the dialog of each live instance.
void eachInstanceWindow(void (*visit)(HWND window));
void forgetRequestWindow(HWND window);

// While it lives, reports to the host go through this instance: the owner
// starting a run, or the instance woken for a driver's requests. Made and
// ended only under the process-wide lock (drivers/back_end_lock.h).
class ReportingInstance {
 public:
  explicit ReportingInstance(PlugIn* instance);
  ~ReportingInstance();
  ReportingInstance(const ReportingInstance&) = delete;
  ReportingInstance& operator=(const ReportingInstance&) = delete;

  // An instance that ends, under the lock: no report goes through it any
  // more, nor does a scope under way on this thread give it back.
  static void forget(PlugIn* instance);

 private:
  PlugIn* previous_;
  ReportingInstance* outer_;
};
