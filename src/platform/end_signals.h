#pragma once
// The signals that ask a process to end (SIGTERM, SIGINT, SIGHUP), taken by
// one waiting thread instead of their default action, for a front end
// without a main loop of its own (the harness).
//
//   block_end_signals();            // first, before any thread starts
//   ... start the threads ...
//   EndReason why = wait_for_end(); // in the thread that ends the process
//
// Another thread wakes the waiter with wake_end_waiter() (its input ended).

namespace vantrel::platform {

enum class EndReason { Signal, Woken };

// Blocks the end signals, and the waking one, in the calling thread; the
// threads it starts from then on inherit the mask.
void block_end_signals();

// Waits until an end signal comes or wake_end_waiter() is called.
EndReason wait_for_end();

// Wakes wait_for_end() with EndReason::Woken; from any thread.
void wake_end_waiter();

}  // namespace vantrel::platform
