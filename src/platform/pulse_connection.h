#pragma once
// One connection to the sound server (PulseAudio, or PipeWire's PulseAudio
// server): a threaded main loop and its context. The server is the one the
// client library finds by itself (PULSE_SERVER, the client configuration,
// the user's runtime folder); the library never starts a server.
//
// Every call into the client library made outside its callbacks must hold
// the main loop's lock (PulseLock). Callbacks run on the main loop's own
// thread with the lock held; they must be short and must not block.

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace vantrel::platform {

// How long the short queries of the device list and the capture set-up may
// wait for the server before they give up.
inline constexpr std::chrono::milliseconds kPulseQueryTimeout{3000};

class PulseConnection {
public:
    // Connects and waits until the context is ready, at most `timeout`.
    // The error is the client library's text ("Connection refused", ...).
    static std::expected<std::unique_ptr<PulseConnection>, std::string> connect(
        const std::string& client_name, std::chrono::milliseconds timeout = kPulseQueryTimeout);
    // The connection that the captures running at the same time share (the
    // microphone's stream and the system audio's on one main loop thread, so
    // that one thread wakes for both): the one a capture holds while it is
    // still connected, else a new one, which lives until its last holder
    // lets go.
    static std::expected<std::shared_ptr<PulseConnection>, std::string> shared_for_capture(
        std::chrono::milliseconds timeout = kPulseQueryTimeout);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    pa_context* context() const { return context_; }

    // With the lock held: waits (releasing the lock meanwhile) until `done`
    // is true, the context has failed, or `timeout` has passed. True when
    // `done` became true. Callbacks wake the waiter with signal().
    bool wait_locked(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Waits, lock held, until the operation ends; cancels it on time-out or
    // context failure. Takes over the reference.
    bool run_operation_locked(pa_operation* operation, std::chrono::milliseconds timeout = kPulseQueryTimeout);
    // Wakes every waiter of wait_locked (from a callback, lock held).
    void signal() const { pa_threaded_mainloop_signal(mainloop_, 0); }

    // With the lock held: the client library's text for the last error.
    std::string last_error_locked() const;

private:
    PulseConnection() = default;

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    bool started_ = false;
};

// Holds the main loop's lock for a scope.
class PulseLock {
public:
    explicit PulseLock(const PulseConnection& connection) : mainloop_(connection.mainloop()) {
        pa_threaded_mainloop_lock(mainloop_);
    }
    ~PulseLock() { pa_threaded_mainloop_unlock(mainloop_); }
    PulseLock(const PulseLock&) = delete;
    PulseLock& operator=(const PulseLock&) = delete;

private:
    pa_threaded_mainloop* mainloop_;
};

}  // namespace vantrel::platform
