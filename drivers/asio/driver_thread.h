// The plug-in's own thread for every call into an ASIO driver outside
// streaming: loading and releasing it, init, the probe, the setters,
// createBuffers, start, stop, disposeBuffers and the control panel.
//
// ASIO drivers are COM objects written for a single-threaded apartment. A
// host may call the plug-in from any thread: one without COM, one in the
// multithreaded apartment, or one whose COM is the host's own. So the
// plug-in makes one thread of its own, enters a single-threaded apartment
// there, keeps its messages flowing (drivers post to the thread that made
// them, and their windows live there), and runs every such call on it, one
// at a time, in the order they were asked for. Nothing of a host thread's
// COM is begun or ended.
//
// The thread is made by the first call and ended by endDriverThread (when
// the last instance goes). It holds a reference to the module while it runs,
// so a thread that still finishes work after its end was asked for never
// runs in an unloaded module.
#pragma once

namespace driver_thread {

using Work = void (*)(void* context);

// Runs work(context) on the driver thread and returns once it has run; on
// the driver thread itself it runs at once. While it waits, messages sent
// to the calling thread's windows are served (a driver may send to the
// host's window), but nothing posted is dispatched. False when the thread
// cannot be made: the work was not run.
bool call(Work work, void* context);
// The same, dispatching every message of the calling thread while it
// waits, as a modal loop on that thread would: for a driver's control panel,
// during which the host's windows must stay alive.
bool callPumping(Work work, void* context);

// Runs any callable through call (or callPumping).
template <class F>
bool run(F& work) {
  return call([](void* context) { (*static_cast<F*>(context))(); }, &work);
}
template <class F>
bool run(F&& work) {
  return run(work);
}
template <class F>
bool runPumping(F&& work) {
  return callPumping([](void* context) { (*static_cast<F*>(context))(); }, &work);
}

// How long a caller waits for a driver call that may hang (a driver's stop
// waiting for a switch that the host holds inside its trigger): past it the
// call is left to finish on the driver thread.
constexpr unsigned long kCallBoundMs = 2000;

// Runs work(context) on the driver thread, waiting at most limitMs for it
// (serving sent messages meanwhile). Abandoned, the work still runs to its
// end there, so it owns context and touches nothing of the caller's.
enum class Bounded { kReturned, kAbandoned, kNotRun };
Bounded callBounded(Work work, void* context, unsigned long limitMs = kCallBoundMs);

// Queues work(context) after everything queued before it and returns at
// once; the work owns context. False when the thread cannot be made or
// memory is short: the work was not queued and will not run.
bool post(Work work, void* context);

// True on the driver thread.
bool onDriverThread();

// Ends the thread after the work queued before: waits for it from any other
// thread unless told not to; on the thread itself (a driver calling back
// inside a call that ends the last instance) it only asks, and the thread
// ends when that call has returned. The next call makes a new thread.
enum class EndWait { kWait, kDontWait };
void endDriverThread(EndWait wait = EndWait::kWait);

// Whether the thread's own CoInitializeEx succeeded (for tests: false while
// no thread exists).
bool driverThreadHasApartment();

}  // namespace driver_thread
