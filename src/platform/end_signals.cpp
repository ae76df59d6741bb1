/*
 * Turns signals into the return value of a plain call. The same set is blocked first and waited on
 * later, so a signal that comes before the wait stays pending until sigwait takes it.
 */
#include "platform/end_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace vantrel::platform {
namespace {

constexpr int kWakeSignal = SIGUSR1;

sigset_t waited_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, kWakeSignal}) sigaddset(&set, signal);
    return set;
}

}  // namespace

void block_end_signals() {
    const sigset_t set = waited_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

EndReason wait_for_end() {
    const sigset_t set = waited_signals();
    int signal = 0;
    if (sigwait(&set, &signal) != 0) return EndReason::Signal;  // only for a set it refuses
    return signal == kWakeSignal ? EndReason::Woken : EndReason::Signal;
}

// Sent to the whole process, so any thread where it is unblocked could receive it, and SIGUSR1's
// default action ends the process.
void wake_end_waiter() { ::kill(::getpid(), kWakeSignal); }

}  // namespace vantrel::platform
