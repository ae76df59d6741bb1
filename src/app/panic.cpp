/*
 * Turns programming faults into a log line and a standard error report. panic() reports before it
 * throws, so log_panic, which on_terminate also uses, stays silent for a Panic and reports other
 * exceptions. The thread name, kept per thread, appears in the standard error report but not in
 * the log line.
 */
#include "app/panic.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "app/console.h"
#include "app/logging.h"

namespace vantrel::app {
namespace {

thread_local std::optional<std::string> thread_name;

std::string location_text(const std::source_location& where) {
    if (where.file_name() == nullptr || where.file_name()[0] == '\0') return "<unknown>";
    return fmt::format("{}:{}", where.file_name(), where.line());
}

void report(const std::source_location& where, const std::string& payload) noexcept {
    try {
        // The log comes first, so its line is written even when building the longer report below
        // throws.
        write_log_line("PANIC", fmt::format("at {} — {}", location_text(where), payload));
        std::string column = where.column() > 0 ? fmt::format(":{}", where.column()) : "";
        print_err(fmt::format("thread '{}' panicked at {}{}:\n{}", current_thread_name(), location_text(where), column,
                              payload));
    } catch (...) {
        // Reporting a fault must not raise another one.
    }
}

std::terminate_handler previous_terminate = nullptr;

[[noreturn]] void on_terminate() {
    if (auto error = std::current_exception()) log_panic(error, std::source_location());
    else report(std::source_location(), "terminate called without an active exception");
    // A handler that returned would break [[noreturn]], hence the abort() after it.
    if (previous_terminate != nullptr) previous_terminate();
    std::abort();
}

}  // namespace

void panic(std::string message, std::source_location where) {
    report(where, message);
    throw Panic(std::move(message), where);
}

std::string panic_payload(const std::exception_ptr& error) noexcept {
    // The inner level sorts the exception; the outer one gives an empty text when copying what()
    // runs out of memory.
    try {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        } catch (...) {
            return "<non-string panic payload>";
        }
    } catch (...) {
        return {};
    }
}

void log_panic(const std::exception_ptr& error, std::source_location where) noexcept {
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const Panic&) {
        // Reported when it was raised.
    } catch (...) {
        report(where, panic_payload(error));
    }
}

void install_panic_hook() {
    static std::once_flag installed;
    // Swapping twice would store on_terminate as its own predecessor, and it would then call
    // itself without end.
    std::call_once(installed, [] { previous_terminate = std::set_terminate(on_terminate); });
}

std::string current_thread_name() {
    if (thread_name) return *thread_name;
    // On Linux the first thread's id equals the process id.
    if (::syscall(SYS_gettid) == ::getpid()) return "main";
    return "<unnamed>";
}

void set_current_thread_name(std::string name) { thread_name = std::move(name); }

}  // namespace vantrel::app
