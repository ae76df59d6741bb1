// vantrel-harness: drives the real core without windows, one JSON line a request.

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string_view>

#include "app/tasks.h"
#include "core/core.h"
#include "harness/harness.h"
#include "platform/end_signals.h"
#include "platform/standard_output.h"

namespace {

// A whole number of milliseconds above zero.
std::optional<std::chrono::milliseconds> milliseconds_from(std::string_view text) {
    long ms = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (error != std::errc() || end != text.data() + text.size() || ms <= 0) return std::nullopt;
    return std::chrono::milliseconds(ms);
}

// The uploads' pacing, for tests only:
//   --chunk-timeout-ms=N   one chunk request
//   --call-timeout-ms=N    the other chunked calls
//   --single-timeout-ms=N  the single-request upload
//   --no-retry-wait        attempts follow each other without a back-off
bool read_pacing_arguments(int argc, char** argv, vantrel::backend::UploadPacing& pacing) {
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        auto value_of = [&](std::string_view name) -> std::optional<std::string_view> {
            if (!argument.starts_with(name)) return std::nullopt;
            return argument.substr(name.size());
        };
        if (argument == "--no-retry-wait") {
            pacing.sleep = [](std::chrono::milliseconds) {};
        } else if (auto text = value_of("--chunk-timeout-ms=")) {
            auto ms = milliseconds_from(*text);
            if (!ms) return false;
            pacing.chunk_timeout = *ms;
        } else if (auto text = value_of("--call-timeout-ms=")) {
            auto ms = milliseconds_from(*text);
            if (!ms) return false;
            pacing.call_timeout = *ms;
        } else if (auto text = value_of("--single-timeout-ms=")) {
            auto ms = milliseconds_from(*text);
            if (!ms) return false;
            pacing.single_timeout = *ms;
        } else {
            return false;
        }
    }
    return true;
}

// VANTREL_HARNESS_HEARTBEAT_MS shortens the heartbeat's 30 s for tests.
vantrel::CoreOptions options_from_environment() {
    vantrel::CoreOptions options;
    if (const char* text = std::getenv("VANTREL_HARNESS_HEARTBEAT_MS")) {
        long ms = 0;
        auto [end, error] = std::from_chars(text, text + std::strlen(text), ms);
        if (error == std::errc() && *end == '\0' && ms > 0) options.heartbeat_interval = std::chrono::milliseconds(ms);
    }
    // VANTREL_HARNESS_SYNC_MS shortens the background synchronisation's 15 s.
    if (const char* text = std::getenv("VANTREL_HARNESS_SYNC_MS")) {
        if (auto ms = milliseconds_from(text)) options.sync_period = *ms;
    }
    // VANTREL_HARNESS_RETRY_BASE_MS shortens the 30 s before failed uploads
    // are tried again while online.
    if (const char* text = std::getenv("VANTREL_HARNESS_RETRY_BASE_MS")) {
        if (auto ms = milliseconds_from(text)) options.failed_retry_base = *ms;
    }
    // VANTREL_HARNESS_RECOVERY_MS shortens the 3 s before the start-up recovery.
    if (const char* text = std::getenv("VANTREL_HARNESS_RECOVERY_MS")) {
        if (auto ms = milliseconds_from(text)) options.recovery_delay = *ms;
    }
    // VANTREL_HARNESS_OAUTH_READ_TIMEOUT_MS shortens the sign-in listener's
    // 10 s wait for a silent connection.
    if (const char* text = std::getenv("VANTREL_HARNESS_OAUTH_READ_TIMEOUT_MS")) {
        if (auto ms = milliseconds_from(text)) options.oauth_read_timeout = *ms;
    }
    // VANTREL_HARNESS_PROC_ROOT: the /proc tree meeting detection reads, so
    // that a test sees only the processes it put there.
    if (const char* root = std::getenv("VANTREL_HARNESS_PROC_ROOT"); root && *root) options.proc_root = root;
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    vantrel::prepare_process();
    vantrel::CoreOptions options = options_from_environment();
    if (!read_pacing_arguments(argc, argv, options.upload_pacing)) {
        std::cerr
            << "usage: vantrel-harness [--chunk-timeout-ms=N] [--call-timeout-ms=N] [--single-timeout-ms=N] [--no-retry-wait]\n";
        return 2;
    }
    // Replies and events own the standard output; everything else the
    // program prints goes to the standard error.
    auto json_fd = vantrel::platform::take_standard_output();
    if (!json_fd) {
        std::cerr << "vantrel-harness: standard output: " << json_fd.error().text() << '\n';
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    // SIGTERM, SIGINT and SIGHUP end the harness as they end the program;
    // blocked before any thread starts, so that only the wait below takes them.
    vantrel::platform::block_end_signals();

    auto out = std::make_shared<vantrel::harness::LineWriter>(json_fd->release());
    auto core = vantrel::Core::start(std::make_shared<vantrel::harness::PrintingEventSink>(out), options);
    if (!core) {
        if (!core.error().handed_over) std::cerr << "vantrel-harness: start-up failed: " << core.error().text << '\n';
        return core.error().exit_code();
    }
    vantrel::app::SupervisedThread serving("harness-input", [&](std::stop_token) {
        vantrel::harness::serve(std::cin, *out, (*core)->dispatcher());
        vantrel::platform::wake_end_waiter();
    });
    if (vantrel::platform::wait_for_end() == vantrel::platform::EndReason::Woken) {
        // The input ended: every reply still owed is given.
        (void)serving.join();
        (*core)->wait_for_tasks();
        return 0;
    }
    // An end signal: the program's normal exit (a running recording is
    // finalised, then the waits are cut short and the tasks joined). The
    // reading thread may be in the middle of a read: the process ends
    // without it.
    (*core)->finish_recording_at_exit();
    (*core)->shut_down();
    std::_Exit(0);
}
