// The module's thread-local variables (thread_locals.cpp), ended with their
// thread or with the module.
#pragma once

// At a thread's end: that thread's variables.
void endThreadLocalsOfThisThread();
// At the module's unload: every thread's. The system slot they hang on was
// taken through the module's own TlsAlloc entry and goes with the runtime's
// indexes (runtime_tls.cpp).
void endEveryThreadsLocals();
