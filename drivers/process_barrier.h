// A full memory fence on every processor that runs a thread of this
// process, paid by the one thread that asks: the heavy half of a pair whose
// light half (on the streaming threads) is a mere compiler barrier. After it
// returns, what any thread stored before its fence point is visible to the
// caller, and whatever that thread loads after that point sees what the
// caller stored before the call.
#pragma once

// Runs the barrier. Answers false when the page it works with could not be
// made (see processWideBarrierExists); FlushProcessWriteBuffers has run then
// all the same.
bool processWideBarrier();

// Whether the barrier has everything it needs, made once; a guard that
// relies on it takes its locked form where this is false.
bool processWideBarrierExists();
