// The page's bridge in real WebKitGTK windows against the least a WebKitGTK
// program needs (minimal_webkit_echo.h), in the same run:
//   - round trip of a trivial synchronous command, 5,000 calls one after the
//     other, timed in the page (p50 and p99, milliseconds; the page's clock
//     has a resolution of about 1 ms);
//   - events delivered to each of two windows, 10,000 of them, none lost
//     (events per second to each window);
//   - RealPageRoundTrip: the round trips from the real page on its first
//     route, in the program (a trivial synchronous command) and in
//     minimal_page_program ("echo"): signed out on the sign-in form, and
//     signed in on the frame (the program only: the minimal program cannot
//     be signed in, the case's label says so); see real_page_cases.h.
// Needs a display: run under tests/support/with-desktop-session.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bench/minimal_webkit_echo.h"
#include "bench/shell/real_page_cases.h"
#include "config/asset_request.h"
#include "shell/bridge/app_scheme.h"
#include "shell/gtk/web_window.h"
#include "shell/page_value.h"
#include "shell/test_bridge.h"

namespace {

using namespace vantrel;
using shell::test::wait_for_page_value;

constexpr int kCalls = 5000;
constexpr int kEvents = 10000;

// 5,000 sequential calls; the page answers "p50 p99" of their durations.
constexpr const char* kRoundTrips = R"js(
  window.roundTrips = '';
  (async () => {
    const times = [];
    for (let i = 0; i < 5000; ++i) {
      const start = performance.now();
      await invoke('echo', { text: 'x' });
      times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    window.roundTrips = times[Math.floor(times.length * 0.5)] + ' ' + times[Math.floor(times.length * 0.99)];
  })();
  'started')js";

void report_round_trips(benchmark::State& state, WebKitWebView* view, const std::string& invoke_definition) {
    wait_for_page_value(view, invoke_definition + "; 'defined'");
    double p50 = 0, p99 = 0;
    for (auto _ : state) {
        wait_for_page_value(view, kRoundTrips);
        const std::string result = wait_for_page_value(view, "window.roundTrips", std::chrono::seconds(120));
        if (std::sscanf(result.c_str(), "%lf %lf", &p50, &p99) != 2) state.SkipWithError("no timings");
    }
    state.counters["p50_ms"] = p50;
    state.counters["p99_ms"] = p99;
    state.counters["calls"] = kCalls;
}

struct ProgramWindows {
    ProgramWindows() {
        shell::register_app_scheme([](std::string_view) {
            config::AssetResponse response;
            response.status = 200;
            response.content_type = "text/html";
            response.body = "<!doctype html><meta charset=\"utf-8\"><p>bench";
            return response;
        });
        bridge.dispatcher.add<std::string>("echo", commands::CommandKind::Sync, {"text"},
                                           [](std::string text) -> commands::CommandReply { return text; });
        main = std::make_unique<shell::WebWindow>("main", bridge.bridge);
        floating = std::make_unique<shell::WebWindow>("floating", bridge.bridge,
                                                      shell::WebWindowOptions{.related_view = main->view()});
        for (auto* window : {main.get(), floating.get()}) {
            window->load(std::string(shell::kAppOrigin) + "/index.html");
            window->show();
            wait_for_page_value(window->view(), "window.__VANTREL__ ? 'ready' : ''");
        }
    }
    shell::test::TestBridge bridge;
    std::unique_ptr<shell::WebWindow> main, floating;
};

void BM_BridgeRoundTrip(benchmark::State& state) {
    ProgramWindows windows;
    report_round_trips(state, windows.main->view(), "window.invoke = window.__VANTREL__.core.invoke");
}
BENCHMARK(BM_BridgeRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MinimalRoundTrip(benchmark::State& state) {
    bench::MinimalEchoWindow window;
    wait_for_page_value(window.view(), "window.invoke ? 'ready' : ''");
    report_round_trips(state, window.view(), "void 0");
}
BENCHMARK(BM_MinimalRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Waits until both views hold `count` events named `name`, all in order;
// gives the seconds it took from `start`.
double seconds_until_all_arrived(WebKitWebView* first, WebKitWebView* second, const std::string& counter,
                                 std::chrono::steady_clock::time_point start) {
    const std::string done = "(" + counter + ") >= " + std::to_string(kEvents) + " ? 'all' : ''";
    wait_for_page_value(first, done, std::chrono::seconds(120));
    wait_for_page_value(second, done, std::chrono::seconds(120));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report_events(benchmark::State& state, double seconds, bool all_in_order) {
    if (!all_in_order) state.SkipWithError("events lost or out of order");
    state.counters["events_per_s_each"] = kEvents / seconds;
}

void BM_BridgeEventsToTwoWindows(benchmark::State& state) {
    ProgramWindows windows;
    const std::string listen = R"js(
        window.got = [];
        window.__VANTREL__.event.listen('tick', (e) => window.got.push(e.payload.n)).then(() => { window.listening = 'yes'; });
        'started')js";
    for (auto* window : {windows.main.get(), windows.floating.get()}) {
        wait_for_page_value(window->view(), listen);
        wait_for_page_value(window->view(), "window.listening || ''");
    }
    double seconds = 0;
    bool in_order = true;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::jthread worker([&] {
            for (int n = 0; n < kEvents; ++n) windows.bridge.events->emit("tick", nlohmann::ordered_json{{"n", n}});
        });
        seconds = seconds_until_all_arrived(windows.main->view(), windows.floating->view(), "window.got.length", start);
        for (auto* window : {windows.main.get(), windows.floating.get()})
            in_order &= wait_for_page_value(window->view(), "String(window.got.every((n, i) => n === i))") == "true";
    }
    report_events(state, seconds, in_order);
}
BENCHMARK(BM_BridgeEventsToTwoWindows)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MinimalEventsToTwoWindows(benchmark::State& state) {
    bench::MinimalEchoWindow first, second;
    for (auto* window : {&first, &second}) wait_for_page_value(window->view(), "window.deliver ? 'ready' : ''");
    double seconds = 0;
    bool in_order = true;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < kEvents; ++n) {
            const std::string payload = "{\"n\":" + std::to_string(n) + "}";
            first.send_event("tick", payload);
            second.send_event("tick", payload);
        }
        seconds = seconds_until_all_arrived(first.view(), second.view(), "window.received.tick?.length ?? 0", start);
        for (auto* window : {&first, &second})
            in_order &= wait_for_page_value(window->view(), "String(window.received.tick.every((n, i) => n === i))") ==
                        "true";
    }
    report_events(state, seconds, in_order);
}
BENCHMARK(BM_MinimalEventsToTwoWindows)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The real page's first route (real_page_cases.h, bench/shell/real_page_probe.py).
const bool real_page_cases = vantrel::bench::register_real_page_cases("BM_RealPageRoundTrip", "round-trips",
                                                                      benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display: run under tests/support/with-desktop-session\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
