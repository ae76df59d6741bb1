// vantrel-harness: drives the real core without windows, one JSON line a request.

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "core/core.h"
#include "harness/harness.h"
#include "platform/standard_output.h"

namespace {

// VANTREL_HARNESS_HEARTBEAT_MS shortens the heartbeat's 30 s for tests.
vantrel::CoreOptions options_from_environment() {
    vantrel::CoreOptions options;
    if (const char* text = std::getenv("VANTREL_HARNESS_HEARTBEAT_MS")) {
        long ms = 0;
        auto [end, error] = std::from_chars(text, text + std::strlen(text), ms);
        if (error == std::errc() && *end == '\0' && ms > 0) options.heartbeat_interval = std::chrono::milliseconds(ms);
    }
    return options;
}

}  // namespace

int main() {
    // Replies and events own the standard output; everything else the
    // program prints goes to the standard error.
    auto json_fd = vantrel::platform::take_standard_output();
    if (!json_fd) {
        std::cerr << "vantrel-harness: standard output: " << json_fd.error().text() << '\n';
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);

    auto out = std::make_shared<vantrel::harness::LineWriter>(json_fd->release());
    auto core = vantrel::Core::start(std::make_shared<vantrel::harness::PrintingEventSink>(out), options_from_environment());
    if (!core) {
        if (!core.error().handed_over) std::cerr << "vantrel-harness: start-up failed: " << core.error().text << '\n';
        return core.error().exit_code();
    }
    vantrel::harness::serve(std::cin, *out, (*core)->dispatcher());
    (*core)->wait_for_tasks();
    return 0;
}
