#pragma once
// Panics: programming faults, the only thing this program throws.
//
// panic() reports the fault at once (a "PANIC" line in the daily log and a
// report on the standard error, naming the thread and the source location)
// and then throws Panic, which unwinds to the nearest supervision point: the
// thread or task that runs the code, a worker-pool job, a command call, or a
// C-callback trampoline guarded with catch_panic(). Anything else thrown
// that reaches such a point is reported there the same way; anything that
// escapes them reaches the terminate handler, which reports it too.

#include <exception>
#include <expected>
#include <source_location>
#include <string>
#include <utility>

namespace vantrel::app {

class Panic : public std::exception {
public:
    Panic(std::string message, std::source_location where) : message_(std::move(message)), where_(where) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::source_location& where() const noexcept { return where_; }

private:
    std::string message_;
    std::source_location where_;
};

// Reports a programming fault and throws Panic.
[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());

// The fault's text: the Panic's message, what() of a standard exception, or
// "<non-string panic payload>" for anything else.
std::string panic_payload(const std::exception_ptr& error) noexcept;

// Reports an exception caught at a supervision point: the log line
// "at {file}:{line} — {payload}" with level PANIC, and the report on the
// standard error. A Panic was reported when raised and is not reported
// again. The throw site of anything else is unknown; `where` (the
// supervision point) stands in for it.
void log_panic(const std::exception_ptr& error, std::source_location where) noexcept;

// Runs `body`; when it throws, reports the fault (log_panic) and returns its
// text. Every trampoline called from C (GLib, GTK, curl, PulseAudio) runs its
// work through this: nothing may be thrown across C code.
template <typename Body>
std::expected<void, std::string> catch_panic(Body&& body,
                                             std::source_location where = std::source_location::current()) noexcept {
    try {
        std::forward<Body>(body)();
        return {};
    } catch (...) {
        auto error = std::current_exception();
        log_panic(error, where);
        return std::unexpected(panic_payload(error));
    }
}

// Installs the terminate handler: whatever ends the process through
// std::terminate is reported first, then the previous handler runs. Once per
// process; later calls do nothing.
void install_panic_hook();

// The name the panic report gives the calling thread: the name given by the
// thread helpers, "main" on the process's first thread, else "<unnamed>".
std::string current_thread_name();
void set_current_thread_name(std::string name);

}  // namespace vantrel::app
