// The embedded asset table of this program: decoding every asset, decoding
// the largest, and lookups (hits and misses) per second.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "config/asset_request.h"
#include "config/embedded_assets.h"

namespace {

using vantrel::config::embedded_asset_table;

// Each entry is looked up again by its path, so the time covers the lookup as well as the
// decoding. The byte count grows over all iterations, and the library divides it by the run time
// for the rate.
void BM_DecodeEveryAsset(benchmark::State& state) {
    const auto& table = embedded_asset_table();
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& entry : table.assets.entries) {
            auto content = vantrel::config::find_asset(table, entry.path);
            bytes += content ? content->size() : 0;
            // Without this the compiler could drop work whose result nobody reads.
            benchmark::DoNotOptimize(content);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["assets"] = static_cast<double>(table.assets.entries.size());
}
BENCHMARK(BM_DecodeEveryAsset)->Unit(benchmark::kMillisecond);

void BM_DecodeTheLargestAsset(benchmark::State& state) {
    const auto& table = embedded_asset_table();
    // Chosen before the timed loop, by the size of the stored data and not of the decoded content.
    // When two entries tie, the first one wins.
    const auto largest = std::max_element(table.assets.entries.begin(), table.assets.entries.end(),
                                          [](const auto& a, const auto& b) { return a.data.size() < b.data.size(); });
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto content = vantrel::config::find_asset(table, largest->path);
        bytes += content ? content->size() : 0;
        benchmark::DoNotOptimize(content);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetLabel(std::string(largest->path));
}
BENCHMARK(BM_DecodeTheLargestAsset)->Unit(benchmark::kMicrosecond);

void BM_LookupHit(benchmark::State& state) {
    const auto& table = embedded_asset_table();
    std::size_t i = 0;
    for (auto _ : state) {
        // The index wraps around the table, so hits are spread evenly: with 3 entries the lookups
        // go 0, 1, 2, 0, 1 and so on.
        const auto& entry = table.assets.entries[i++ % table.assets.entries.size()];
        benchmark::DoNotOptimize(vantrel::config::find_asset_entry(table, entry.path));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupHit);

void BM_LookupMiss(benchmark::State& state) {
    const auto& table = embedded_asset_table();
    // One fixed path, so each iteration repeats the same search.
    for (auto _ : state) benchmark::DoNotOptimize(vantrel::config::find_asset_entry(table, "/meetings/42/summary"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupMiss);

// A route of the page: three misses, then the page shell decoded and its policy made.
void BM_AnswerARoute(benchmark::State& state) {
    const auto& table = embedded_asset_table();
    // The whole answer is built on each iteration, hence microseconds as the unit, unlike the bare
    // lookups above.
    for (auto _ : state) benchmark::DoNotOptimize(vantrel::config::answer_asset_request(table, "/meetings/42"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnswerARoute)->Unit(benchmark::kMicrosecond);

}  // namespace
