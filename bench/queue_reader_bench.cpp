// The two readers of "queue.json" side by side on the same text: the typed
// reader of the file as this program writes it (queue/queue_file_text.h) and
// the JSON library's parse followed by the general record reader, for queues
// of 1,000 and 10,000 jobs with a chunked upload state of 12 chunks each.
// BM_ReaderRatio prints, in one run, both times and the ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/json_reading.h"
#include "queue/queue_file_text.h"
#include "queue/queue_job.h"
#include "support/sample_queue.h"

namespace {

using namespace vantrel;
using app::OrderedJson;

std::vector<queue::QueueJob> bench_jobs(int count) {
    return bench::sample_queue_jobs(count, "/home/u/.local/share/vantrel-desktop/audio");
}

// The library's road: the tree, then the record reader over it.
std::expected<std::vector<queue::QueueJob>, std::string> library_read(std::string_view text) {
    return app::read_json_document(text, [](const OrderedJson& value) {
        auto fields = app::RecordFields::open(value, "struct QueueStore", {"jobs"});
        if (!fields)
            return std::expected<std::vector<queue::QueueJob>, app::JsonReadError>(std::unexpected(fields.error()));
        return fields->required(
            "jobs", [](const OrderedJson& jobs) { return app::read_sequence(jobs, queue::queue_job_from_json); });
    });
}

void BM_TypedReader(benchmark::State& state) {
    const std::string text = queue::write_queue_text(bench_jobs(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        auto jobs = queue::read_queue_text_fast(text);
        if (!jobs) state.SkipWithError("the typed reader refused the text");
        benchmark::DoNotOptimize(jobs);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TypedReader)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_LibraryReader(benchmark::State& state) {
    const std::string text = queue::write_queue_text(bench_jobs(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        auto jobs = library_read(text);
        if (!jobs) state.SkipWithError("the library refused the text");
        benchmark::DoNotOptimize(jobs);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LibraryReader)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Both readers five times each on the same text, the best time of each and
// their ratio as counters.
void BM_ReaderRatio(benchmark::State& state) {
    const std::string text = queue::write_queue_text(bench_jobs(static_cast<int>(state.range(0))));
    auto best_of = [&](auto read) {
        auto best = std::chrono::steady_clock::duration::max();
        for (int round = 0; round < 5; ++round) {
            const auto start = std::chrono::steady_clock::now();
            auto jobs = read(text);
            const auto took = std::chrono::steady_clock::now() - start;
            benchmark::DoNotOptimize(jobs);
            best = std::min(best, took);
        }
        return std::chrono::duration<double, std::milli>(best).count();
    };
    double typed = 0, library = 0;
    for (auto _ : state) {
        typed = best_of([](std::string_view t) { return queue::read_queue_text_fast(t); });
        library = best_of(library_read);
    }
    state.counters["typed_ms"] = typed;
    state.counters["library_ms"] = library;
    state.counters["library_over_typed"] = library / typed;
}
BENCHMARK(BM_ReaderRatio)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
