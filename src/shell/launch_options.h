#pragma once
// The test hooks a test build (VANTREL_TEST_HOOKS) takes on its command line:
//   --automation            a WebDriver session (WebKitWebDriver) drives the main view
//   --test-open-floating    opens a "floating" window beside the main one
//   --test-fail-app-context the application context cannot be made (exit 101)
//   --test-http-stand-in=HOST:PORT  the page's HTTP command and the updater
//                           may also reach https://HOST, whose connections go
//                           to 127.0.0.1:PORT (that port only is exempt from
//                           the loopback refusal); once for each host
//   --test-http-ca=FILE     the page's HTTP command and the updater trust
//                           only this CA
//   --test-web-view-relay=PORT  the web view's own requests (those the page
//                           makes without the HTTP command) go through the
//                           HTTP proxy 127.0.0.1:PORT, a CONNECT relay the
//                           test runs to the stand-in
//   --test-web-view-cert=FILE   the web view accepts this certificate (PEM)
//                           for each --test-http-stand-in host
//   --test-sync-period-ms=N the background synchronisation runs a cycle
//                           every N ms instead of every 15 s
//   --test-recovery-delay-ms=N  the recovery of interrupted recordings and
//                           waiting jobs begins N ms after start-up instead
//                           of 3 s (time for a test's page to hand over its
//                           token first)
//   --test-suspended-time-file=FILE
//                           the whole seconds written in FILE count as time
//                           spent suspended, on top of the system's (the
//                           wake monitor then sees a sleep of that length)
//   --test-meeting-end-speed=N
//                           the end-of-meeting watchers' clock runs N times
//                           faster (their minute of silence takes 60/N s)
//   --test-proc-root=DIR    meeting detection reads DIR instead of /proc, so
//                           that a test's program sees only the processes
//                           the test put there
//   --test-asset-dir=DIR    a file DIR/P answers the page's request for the
//                           table's file P, with the table's headers (a test
//                           hands the page its own settings.json)
// The delivered program takes none of them. Read in the program's own
// main.cpp, the one source the test build compiles with the hooks.

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "shell/plugins/http_plugin.h"

namespace vantrel::shell {

struct LaunchOptions {
    bool automation = false;
    bool open_floating = false;
    bool fail_app_context = false;
    HttpPluginSettings http;
    std::uint16_t web_view_relay_port = 0;  // 0: the web view's network as the system has it
    std::filesystem::path web_view_certificate;
    std::optional<std::chrono::milliseconds> sync_period;
    std::optional<std::chrono::milliseconds> recovery_delay;
    std::optional<std::filesystem::path> suspended_time_file;
    unsigned meeting_end_speed = 1;
    std::optional<std::filesystem::path> proc_root;
    std::optional<std::filesystem::path> asset_dir;
};

#ifdef VANTREL_TEST_HOOKS
// "HOST:PORT" → the stand-in; nullopt when it is not of that form.
inline std::optional<platform::FetchStandIn> parse_http_stand_in(std::string_view text) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string port(text.substr(colon + 1));
    char* end = nullptr;
    const unsigned long number = std::strtoul(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || number == 0 || number > 65535) return std::nullopt;
    return platform::FetchStandIn{std::string(text.substr(0, colon)), static_cast<std::uint16_t>(number)};
}

// "N" (1 to 65535) → N; nullopt otherwise.
inline std::optional<std::uint16_t> parse_port(std::string_view text) {
    unsigned number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number == 0 || number > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(number);
}

// "N" (a whole number of milliseconds above 0) → N ms; nullopt otherwise.
inline std::optional<std::chrono::milliseconds> parse_milliseconds(std::string_view text) {
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number <= 0) return std::nullopt;
    return std::chrono::milliseconds(number);
}

// `arg` with `prefix` taken off, read as milliseconds into `slot`; says so
// on the standard error when the rest is not a number of milliseconds.
inline void read_milliseconds_option(std::string_view arg, std::string_view prefix,
                                     std::optional<std::chrono::milliseconds>& slot) {
    if (!arg.starts_with(prefix)) return;
    slot = parse_milliseconds(arg.substr(prefix.size()));
    if (!slot) std::cerr << "vantrel: ignored " << arg << " (a number of milliseconds above 0 expected)\n";
}

// "N" (1 to 1000) → N; nullopt otherwise.
inline std::optional<unsigned> parse_speed(std::string_view text) {
    const std::string digits(text);
    char* end = nullptr;
    const unsigned long number = std::strtoul(digits.c_str(), &end, 10);
    if (digits.empty() || *end != '\0' || number == 0 || number > 1000) return std::nullopt;
    return static_cast<unsigned>(number);
}
#endif

inline LaunchOptions launch_options([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
    LaunchOptions options;
#ifdef VANTREL_TEST_HOOKS
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
        if (std::strcmp(argv[i], "--test-open-floating") == 0) options.open_floating = true;
        if (std::strcmp(argv[i], "--test-fail-app-context") == 0) options.fail_app_context = true;
        const std::string_view arg(argv[i]);
        if (arg.starts_with("--test-http-stand-in=")) {
            const auto stand_in = parse_http_stand_in(arg.substr(std::strlen("--test-http-stand-in=")));
            if (stand_in) options.http.stand_ins.push_back(*stand_in);
            else std::cerr << "vantrel: ignored " << arg << " (HOST:PORT expected)\n";
        }
        if (arg.starts_with("--test-http-ca="))
            options.http.ca_file = std::string(arg.substr(std::strlen("--test-http-ca=")));
        if (arg.starts_with("--test-web-view-relay=")) {
            const auto port = parse_port(arg.substr(std::strlen("--test-web-view-relay=")));
            if (port) options.web_view_relay_port = *port;
            else std::cerr << "vantrel: ignored " << arg << " (a port number expected)\n";
        }
        if (arg.starts_with("--test-web-view-cert="))
            options.web_view_certificate = std::string(arg.substr(std::strlen("--test-web-view-cert=")));
        read_milliseconds_option(arg, "--test-sync-period-ms=", options.sync_period);
        read_milliseconds_option(arg, "--test-recovery-delay-ms=", options.recovery_delay);
        if (arg.starts_with("--test-suspended-time-file="))
            options.suspended_time_file = std::string(arg.substr(std::strlen("--test-suspended-time-file=")));
        if (arg.starts_with("--test-meeting-end-speed=")) {
            const auto speed = parse_speed(arg.substr(std::strlen("--test-meeting-end-speed=")));
            if (speed) options.meeting_end_speed = *speed;
            else std::cerr << "vantrel: ignored " << arg << " (1 to 1000 expected)\n";
        }
        if (arg.starts_with("--test-proc-root=") && arg.size() > std::strlen("--test-proc-root="))
            options.proc_root = std::filesystem::path(arg.substr(std::strlen("--test-proc-root=")));
        if (arg.starts_with("--test-asset-dir=") && arg.size() > std::strlen("--test-asset-dir="))
            options.asset_dir = std::filesystem::path(arg.substr(std::strlen("--test-asset-dir=")));
    }
#endif
    return options;
}

}  // namespace vantrel::shell
