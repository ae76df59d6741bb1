// A queue of 1,000 jobs, each with a chunked upload state of 12 chunks (an
// hour of recording in 5 MiB chunks): the whole-file save (text, temporary
// file, flush, rename, folder sync), the load (read, parse, repairs, purge
// of old failures), and the text alone each way.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "queue/queue_file.h"
#include "queue/queue_store.h"

namespace {

namespace fs = std::filesystem;
using namespace vantrel;

constexpr int kJobs = 1000;
constexpr int kChunksPerJob = 12;

class ScratchQueue {
public:
    ScratchQueue() {
        std::string pattern = (fs::temp_directory_path() / "vantrel-queue-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        store.path = folder_ / "queue.json";
        store.audio_dir = folder_ / "audio";
        const auto now = app::utc_now();
        for (int i = 0; i < kJobs; ++i) {
            queue::QueueJob job = queue::QueueJob::create(folder_ / "audio" / ("merged-" + std::to_string(i) + ".wav"),
                                                          "Réunion d'équipe n°" + std::to_string(i), 3600, now);
            job.status = i % 3 == 0 ? queue::JobStatus::Failed : queue::JobStatus::Pending;
            job.retries = static_cast<std::uint32_t>(i % 4);
            if (job.status == queue::JobStatus::Failed) job.last_error = "api error: http: 502 Bad Gateway";
            backend::ChunkedSessionState session;
            session.upload_session_id = "sess-" + job.id;
            session.idempotency_key = job.id;
            session.title = job.title;
            session.total_duration = 3600.25;
            session.created_at = now;
            for (std::uint32_t c = 0; c < kChunksPerJob; ++c)
                session.chunks.push_back({c, (folder_ / "audio/chunks" / (job.id + "_chunk_00000" + std::to_string(c % 10) + ".wav")).string(),
                                          5'242'924, c < kChunksPerJob / 2, 0});
            job.chunked_state = session;
            job.upload_strategy = backend::UploadStrategy::Chunked;
            store.jobs.push_back(std::move(job));
        }
    }
    ~ScratchQueue() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    queue::QueueStore store;

private:
    fs::path folder_;
};

void BM_SaveQueue(benchmark::State& state) {
    ScratchQueue queue;
    for (auto _ : state) {
        if (!queue.store.persist()) state.SkipWithError("save failed");
    }
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(queue.store.path));
}
BENCHMARK(BM_SaveQueue)->Unit(benchmark::kMillisecond);

void BM_LoadQueue(benchmark::State& state) {
    ScratchQueue queue;
    if (!queue.store.persist()) state.SkipWithError("save failed");
    for (auto _ : state) {
        auto loaded = queue::QueueStore::load(queue.store.path, queue.store.audio_dir);
        if (!loaded || loaded->jobs.size() != kJobs) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_LoadQueue)->Unit(benchmark::kMillisecond);

void BM_QueueText(benchmark::State& state) {
    ScratchQueue queue;
    for (auto _ : state) benchmark::DoNotOptimize(queue::queue_file_text(queue.store.jobs));
}
BENCHMARK(BM_QueueText)->Unit(benchmark::kMillisecond);

void BM_ParseQueueText(benchmark::State& state) {
    ScratchQueue queue;
    const std::string text = queue::queue_file_text(queue.store.jobs);
    for (auto _ : state) {
        auto jobs = queue::parse_queue_file(text);
        if (!jobs) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(jobs);
    }
}
BENCHMARK(BM_ParseQueueText)->Unit(benchmark::kMillisecond);

}  // namespace
