/*
 * Lets callers wait, with a time limit, for results that the PulseAudio client library delivers on
 * its own thread. Callbacks signal the main loop; wait_locked sleeps on it with the lock held and
 * tests its condition again after each wake-up. connect() uses this to await a ready context and
 * run_operation_locked() to await one operation. shared_for_capture() hands out one connection for
 * as long as somebody holds it and it stays ready.
 */
#include "platform/pulse_connection.h"

#include <pulse/error.h>
#include <pulse/mainloop-api.h>
#include <pulse/rtclock.h>

#include <mutex>

#include "app/panic.h"

namespace vantrel::platform {
namespace {

void on_context_state(pa_context*, void* userdata) {
    (void)app::catch_panic([&] { static_cast<PulseConnection*>(userdata)->signal(); });
}

void on_operation_state(pa_operation*, void* userdata) {
    (void)app::catch_panic([&] { static_cast<PulseConnection*>(userdata)->signal(); });
}

// Lives on the stack of wait_locked. The main loop's lock guards `fired`, which tells a time-out
// from other wake-ups.
struct Timer {
    PulseConnection* connection;
    bool fired = false;
};

void on_timer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    (void)app::catch_panic([&] {
        auto* timer = static_cast<Timer*>(userdata);
        timer->fired = true;
        timer->connection->signal();
    });
}

// Both states are final: such a context does not become ready again, so waiting longer is
// pointless.
bool context_gone(pa_context* context) {
    pa_context_state_t state = pa_context_get_state(context);
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

}  // namespace

std::expected<std::unique_ptr<PulseConnection>, std::string> PulseConnection::connect(
    const std::string& client_name, std::chrono::milliseconds timeout) {
    // Each early return below destroys this partly built object, so the destructor must cope with
    // any stage of the set-up.
    std::unique_ptr<PulseConnection> connection(new PulseConnection());
    connection->mainloop_ = pa_threaded_mainloop_new();
    if (connection->mainloop_ == nullptr) return std::unexpected(std::string("cannot create the main loop"));
    connection->context_ = pa_context_new(pa_threaded_mainloop_get_api(connection->mainloop_), client_name.c_str());
    if (connection->context_ == nullptr) return std::unexpected(std::string("cannot create the context"));
    // The raw pointer stays valid when ownership moves to the caller, because the object itself
    // does not move.
    pa_context_set_state_callback(connection->context_, on_context_state, connection.get());

    // The loop thread is not running yet, so these calls need no lock.
    if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return std::unexpected(std::string(pa_strerror(pa_context_errno(connection->context_))));
    if (pa_threaded_mainloop_start(connection->mainloop_) < 0)
        return std::unexpected(std::string("cannot start the main loop"));
    connection->started_ = true;

    // Declared after `connection`, so on failure it unlocks before the destructor stops the loop.
    PulseLock lock(*connection);
    bool ready = connection->wait_locked([&] { return pa_context_get_state(connection->context_) == PA_CONTEXT_READY; },
                                         timeout);
    if (!ready) {
        if (context_gone(connection->context_)) return std::unexpected(connection->last_error_locked());
        return std::unexpected(std::string("the sound server did not answer in time"));
    }
    return connection;
}

std::expected<std::shared_ptr<PulseConnection>, std::string> PulseConnection::shared_for_capture(
    std::chrono::milliseconds timeout) {
    static std::mutex mutex;
    // A weak reference, so this cache does not keep the connection open once the captures have let
    // go.
    static std::weak_ptr<PulseConnection> current;
    // Held while connecting too, so a second caller waits and then shares the new connection
    // instead of opening its own.
    std::lock_guard guard(mutex);
    if (auto live = current.lock()) {
        // Released before `live`, so if the captures have let go meanwhile, the destructor runs
        // without this lock.
        PulseLock lock(*live);
        if (pa_context_get_state(live->context()) == PA_CONTEXT_READY) return live;
    }
    auto connected = connect("Vantrel recording", timeout);
    if (!connected) return std::unexpected(connected.error());
    std::shared_ptr<PulseConnection> made = std::move(*connected);
    current = made;
    return made;
}

PulseConnection::~PulseConnection() {
    if (context_ != nullptr) {
        if (started_) pa_threaded_mainloop_lock(mainloop_);
        // Disconnecting changes the state, so the callback is removed first to keep it from
        // reaching an object being destroyed.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        if (started_) pa_threaded_mainloop_unlock(mainloop_);
    }
    if (mainloop_ != nullptr) {
        // Stopping waits for the loop thread to end, and that thread needs the lock, so it must be
        // released by now.
        if (started_) pa_threaded_mainloop_stop(mainloop_);
        pa_threaded_mainloop_free(mainloop_);
    }
}

bool PulseConnection::wait_locked(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    if (done()) return true;
    Timer timer{this};
    const auto usec = static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
    pa_time_event* event = pa_context_rttime_new(context_, pa_rtclock_now() + usec, on_timer, &timer);
    bool result = false;
    while (true) {
        // Tested before the timer, so a result that arrives together with the time-out still
        // counts as success. The signal wakes all waiters, hence the test on each round.
        if (done()) {
            result = true;
            break;
        }
        // Without a timer event nothing would bound the wait, so it gives up at once.
        if (timer.fired || context_gone(context_) || event == nullptr) break;
        pa_threaded_mainloop_wait(mainloop_);
    }
    // The event must go before `timer` leaves scope, or on_timer could write to a dead stack
    // frame.
    if (event != nullptr) pa_threaded_mainloop_get_api(mainloop_)->time_free(event);
    return result;
}

bool PulseConnection::run_operation_locked(pa_operation* operation, std::chrono::milliseconds timeout) {
    // The library returns null when it could not start the operation.
    if (operation == nullptr) return false;
    pa_operation_set_state_callback(operation, on_operation_state, this);
    bool finished = wait_locked([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, timeout);
    // An operation also stops running when it is cancelled, for instance on a lost connection, so
    // finishing alone is not success.
    bool done = finished && pa_operation_get_state(operation) == PA_OPERATION_DONE;
    if (!finished) pa_operation_cancel(operation);
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
    return done;
}

std::string PulseConnection::last_error_locked() const { return pa_strerror(pa_context_errno(context_)); }

}  // namespace vantrel::platform
