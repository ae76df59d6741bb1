// The GTK main loop while a page of the application origin requests 50 assets
// at once: the longest gap between the ticks of a 1 ms probe at high
// priority, from the first request to the last response (target: no gap over
// 5 ms). The assets are a table made for this benchmark, sized like a web
// bundle's, served through the real application scheme into a real WebKit
// view. Needs a display (tests/support/with-desktop-session).

#include <benchmark/benchmark.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/asset_request.h"
#include "config/embedded_assets.h"
#include "shell/bridge/app_scheme.h"

namespace {

using vantrel::config::embedded_asset_table;

constexpr gint64 kRoundTimeoutUs = 30'000'000;

// The monotonic time (µs) of the first request of the current round.
std::atomic<gint64> first_request_us{0};

// Ticks of a 1 ms timeout at high priority: it runs as soon as the loop is
// free, so the gaps between ticks are the loop's stalls.
class LoopProbe {
public:
    LoopProbe() {
        ticks_.reserve(100'000);
        source_ = g_timeout_add_full(G_PRIORITY_HIGH, 1, &LoopProbe::tick, this, nullptr);
    }
    ~LoopProbe() { g_source_remove(source_); }
    LoopProbe(const LoopProbe&) = delete;
    LoopProbe& operator=(const LoopProbe&) = delete;

    // The longest gap between two ticks (µs) among those that overlap [from, to].
    gint64 longest_gap(gint64 from, gint64 to) const {
        gint64 longest = 0;
        for (std::size_t i = 1; i < ticks_.size(); ++i)
            if (ticks_[i] >= from && ticks_[i - 1] <= to) longest = std::max(longest, ticks_[i] - ticks_[i - 1]);
        return longest;
    }

private:
    static gboolean tick(gpointer data) {
        static_cast<LoopProbe*>(data)->ticks_.push_back(g_get_monotonic_time());
        return G_SOURCE_CONTINUE;
    }

    std::vector<gint64> ticks_;
    guint source_ = 0;
};

// One window showing the bench table's bare page, kept for the whole run.
struct BenchPage {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::vector<std::string> asset_paths;  // every file but the page shell
    std::size_t asset_bytes = 0;
    std::string error;
};

void iterate_until(const bool& done, gint64 deadline_us) {
    while (!done && g_get_monotonic_time() < deadline_us) g_main_context_iteration(nullptr, TRUE);
}

BenchPage& bench_page() {
    static BenchPage page = [] {
        BenchPage made;
        if (!gtk_init_check(nullptr, nullptr)) {
            made.error = "no display: run under tests/support/with-desktop-session";
            return made;
        }
        const auto& table = embedded_asset_table();
        for (const auto& entry : table.assets.entries) {
            if (entry.path == "/index.html") continue;
            made.asset_paths.emplace_back(entry.path);
            made.asset_bytes += vantrel::config::find_asset(table, entry.path).value_or("").size();
        }
        vantrel::shell::register_app_scheme([](std::string_view url) {
            gint64 unset = 0;
            first_request_us.compare_exchange_strong(unset, g_get_monotonic_time());
            return vantrel::config::answer_asset_request(embedded_asset_table(), url);
        });
        made.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(made.window), 800, 600);
        made.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
        gtk_container_add(GTK_CONTAINER(made.window), GTK_WIDGET(made.view));
        gtk_widget_show_all(made.window);
        bool loaded = false;
        g_signal_connect(made.view, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                         }),
                         &loaded);
        webkit_web_view_load_uri(made.view, (std::string(vantrel::shell::kAppOrigin) + "/index.html").c_str());
        iterate_until(loaded, g_get_monotonic_time() + kRoundTimeoutUs);
        g_signal_handlers_disconnect_matched(made.view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &loaded);
        if (!loaded) made.error = "the page did not load";
        return made;
    }();
    return page;
}

// The page fetches every URL at once and answers the bytes it received.
constexpr const char* kFetchAll = R"js(
    const urls = JSON.parse(list);
    const sizes = await Promise.all(urls.map((url) => fetch(url, {cache: 'no-store'}).then((response) => {
        if (!response.ok) throw new Error(url + ': ' + response.status);
        return response.arrayBuffer();
    }).then((body) => body.byteLength)));
    return sizes.reduce((sum, size) => sum + size, 0);
)js";

struct Round {
    bool done = false;
    gint64 finished_us = 0;
    double bytes = -1;
    std::string error;
};

void on_fetched(GObject* source, GAsyncResult* result, gpointer data) {
    auto* round = static_cast<Round*>(data);
    round->finished_us = g_get_monotonic_time();
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value != nullptr) {
        if (jsc_value_is_number(value)) round->bytes = jsc_value_to_double(value);
        g_object_unref(value);
    } else {
        round->error = error != nullptr ? error->message : "the page's fetches failed";
        g_clear_error(&error);
    }
    round->done = true;
}

// Starts the page's 50 requests (unique URLs, so nothing comes from a cache).
void request_all_assets(BenchPage& page, int round_number, Round& round) {
    nlohmann::json urls = nlohmann::json::array();
    for (const auto& path : page.asset_paths)
        urls.push_back(std::string(vantrel::shell::kAppOrigin) + path + "?round=" + std::to_string(round_number));
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "list", "s", urls.dump().c_str());
    webkit_web_view_call_async_javascript_function(page.view, kFetchAll, -1, g_variant_dict_end(&arguments), nullptr,
                                                   nullptr, nullptr, on_fetched, &round);
}

void report_gaps(benchmark::State& state, std::vector<gint64> gaps) {
    if (gaps.empty()) return;
    std::sort(gaps.begin(), gaps.end());
    state.counters["longest_gap_ms"] = static_cast<double>(gaps.back()) / 1000.0;
    state.counters["median_longest_gap_ms"] = static_cast<double>(gaps[gaps.size() / 2]) / 1000.0;
    state.counters["rounds_over_5ms"] = static_cast<double>(
        std::count_if(gaps.begin(), gaps.end(), [](gint64 gap) { return gap > 5000; }));
}

void BM_LoopStallWhileThePageRequests50Assets(benchmark::State& state) {
    BenchPage& page = bench_page();
    if (!page.error.empty()) {
        state.SkipWithError(page.error.c_str());
        return;
    }
    static int round_number = 0;
    // One round that is not counted: the web process's first fetches.
    {
        Round warm_up;
        request_all_assets(page, ++round_number, warm_up);
        iterate_until(warm_up.done, g_get_monotonic_time() + kRoundTimeoutUs);
    }
    std::vector<gint64> gaps;
    for (auto _ : state) {
        Round round;
        LoopProbe probe;
        first_request_us = 0;
        request_all_assets(page, ++round_number, round);
        iterate_until(round.done, g_get_monotonic_time() + kRoundTimeoutUs);
        vantrel::shell::wait_for_asset_workers();
        const gint64 first = first_request_us.load();
        if (!round.done || !round.error.empty() || first == 0 || round.bytes != static_cast<double>(page.asset_bytes)) {
            const std::string why = round.done ? "the page did not get every asset: " + round.error
                                               : "the page's requests did not finish in time";
            state.SkipWithError(why.c_str());
            break;
        }
        gaps.push_back(probe.longest_gap(first, round.finished_us));
        state.SetIterationTime(static_cast<double>(round.finished_us - first) / 1e6);
    }
    report_gaps(state, std::move(gaps));
    state.counters["assets"] = static_cast<double>(page.asset_paths.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.asset_bytes));
}
BENCHMARK(BM_LoopStallWhileThePageRequests50Assets)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// The same probe with nothing to serve: the gaps the machine itself makes.
void BM_LoopGapWhileIdle(benchmark::State& state) {
    BenchPage& page = bench_page();
    if (!page.error.empty()) {
        state.SkipWithError(page.error.c_str());
        return;
    }
    std::vector<gint64> gaps;
    for (auto _ : state) {
        LoopProbe probe;
        const gint64 from = g_get_monotonic_time();
        const bool never = false;
        iterate_until(never, from + 50'000);
        gaps.push_back(probe.longest_gap(from, g_get_monotonic_time()));
        state.SetIterationTime(0.05);
    }
    report_gaps(state, std::move(gaps));
}
BENCHMARK(BM_LoopGapWhileIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
