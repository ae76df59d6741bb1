// The queue run against the stand-in backend on 127.0.0.1, next to curl
// sending the same requests to the same server in the same run:
//
//   BM_QueueRunOfShortJobs   100 one-chunk jobs (start, chunk, finalize each,
//                            with every save of the queue file), against one
//                            curl process sending the same 300 requests
//   BM_QueueRunOfLongJob     one 3-hour 16 kHz recording (66 chunks) uploaded
//                            by a child process whose peak memory is measured,
//                            against one curl process posting the same chunk files
//
//   VANTREL_QUEUE_BENCH_HOURS=1 queue_run_bench   a shorter long recording
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/uuid_text.h"
#include "audio/wav_file.h"
#include "backend/active_user_token.h"
#include "backend/backend_settings.h"
#include "backend/chunk_splitter.h"
#include "backend/file_digest.h"
#include "platform/files.h"
#include "queue/queue_run.h"
#include "support/backend_stub.h"
#include "support/child_processes.h"

namespace {

namespace fs = std::filesystem;
using vantrel::bench::run_child;
using Clock = std::chrono::steady_clock;
using vantrel::queue::QueueJob;
using vantrel::queue::QueueStore;

// Both sides send this same token: the queue run through set_active_user_token, in the parent and
// again in the child, and curl through its Authorization headers.
constexpr const char* kToken = "bench-token";
constexpr std::size_t kShortJobs = 100;
// First argument that turns this same binary into the uploading child; main tests for it before
// the benchmark library sees the arguments.
constexpr const char* kUploadChild = "--upload-child";

// State shared between main and the benchmark functions, which receive only a benchmark::State.
// The benchmarks leave their best figures here so that main can set the queue run against curl
// after all of them have finished.
struct Setup {
    fs::path folder;
    fs::path self;
    // Optional so that main can start the server only once the recordings exist, and stop it
    // before the folder is removed.
    std::optional<vantrel::testing::BackendStub> stub;
    double best_short_run = 0, best_short_curl = 0;
    double saves_per_job = 0;
    double best_long_run = 0, best_long_curl = 0;
    long long_run_rss_kib = 0;
    std::uintmax_t long_bytes = 0;
    std::size_t long_chunks = 0;
};
// Points at main's local Setup only while the benchmarks run. The benchmark functions dereference
// it without a check, so it must be set before RunSpecifiedBenchmarks.
Setup* setup = nullptr;

// Zero means "no run yet": from 0, a run of 2.5 s gives 2.5, a later 2.1 replaces it, and a later
// 3.0 changes nothing.
void keep_best(double& best, double seconds) {
    if (best == 0 || seconds < best) best = seconds;
}

// A 16 kHz mono 16-bit recording of noise, `seconds` long.
void write_recording(const fs::path& path, std::uint64_t seconds) {
    auto writer = vantrel::audio::WavWriter::create(path, 1, 16000);
    if (!writer) throw std::runtime_error(writer.error());
    // The fixed seed gives the same samples in each run of the program, so results stay
    // comparable.
    std::mt19937 random(42);
    std::vector<std::int16_t> block(1 << 16);
    for (std::uint64_t samples = seconds * 16000; samples > 0;) {
        // The last block may be short. Two seconds are 32,000 samples, written in one partial
        // block; three hours are 172,800,000, which makes 2,636 full blocks of 65,536 and a last
        // one of 47,104.
        std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(samples, block.size()));
        // The generator yields 32 bits; the cast keeps the low 16, which covers the whole sample
        // range.
        for (std::size_t i = 0; i < count; ++i) block[i] = static_cast<std::int16_t>(random());
        if (!writer->write_samples(std::span<const std::int16_t>(block.data(), count)))
            throw std::runtime_error("cannot write the recording");
        samples -= count;
    }
    if (!writer->finalize()) throw std::runtime_error("cannot finish the recording");
}

vantrel::backend::ApiClient bench_client(const std::string& base_url) {
    auto http = vantrel::platform::HttpClient::create(vantrel::backend::shared_http_settings());
    if (!http) throw std::runtime_error(http.error());
    return vantrel::backend::ApiClient{base_url, "desktop-bench", *http};
}

// A store of `count` pending jobs, each its own copy of `recording`.
QueueStore store_of_copies(const fs::path& folder, const fs::path& recording, std::size_t count) {
    // Starting from nothing drops the queue file and audio of the previous iteration. It is also
    // required: copy_file without options fails when the target already exists.
    fs::remove_all(folder);
    fs::create_directories(folder / "audio");
    QueueStore store;
    store.path = folder / "queue.json";
    store.audio_dir = folder / "audio";
    for (std::size_t i = 0; i < count; ++i) {
        fs::path copy = store.audio_dir / ("job-" + std::to_string(i) + ".wav");
        fs::copy_file(recording, copy);
        store.jobs.push_back(QueueJob::create(copy, "bench", 1));
    }
    // The store exists only in memory at this point; a caller that needs queue.json on disk has to
    // call persist() itself.
    return store;
}

std::string digest_of(const fs::path& path) {
    auto file = vantrel::platform::InputFile::open(path);
    if (!file) throw std::runtime_error("cannot open " + path.string());
    auto digest = vantrel::backend::sha256_hex(*file);
    if (!digest) throw std::runtime_error(digest.error());
    return *digest;
}

// One curl process sending the given requests one after another
// (`--next` between them) on one connection where it can.
double run_curl_config(const fs::path& config) {
    // --fail turns an HTTP error status into a curl failure, and --noproxy "*" keeps proxy
    // settings in the environment from diverting the loopback requests.
    auto curl = run_child({"curl", "-sS", "--fail", "--noproxy", "*", "-K", config.string()});
    if (curl.exit_status != 0) throw std::runtime_error("curl failed");
    return curl.seconds;
}

// The three requests of a one-chunk job's upload, as curl config lines.
void write_short_job_requests(std::ofstream& out, const std::string& base, std::size_t session_number,
                              const fs::path& chunk, const std::string& digest) {
    const std::string auth = std::string("header = \"Authorization: Bearer ") + kToken + "\"\n";
    // Options before a "next" line apply to that request alone, so the authorization header is
    // repeated in each of the three. A new idempotency key per job makes each start a distinct
    // request.
    out << "url = \"" << base << "/api/chunked-upload/start\"\n"
        << auth << "header = \"Idempotency-Key: " << vantrel::app::new_uuid_v4() << "\"\n"
        << "request = \"POST\"\noutput = \"/dev/null\"\nnext\n";
    // The config is written before any request is sent, so the session id cannot be read from the
    // start reply. It is predicted instead: the stub must number sessions ups_1, ups_2 and so on
    // after a reset, in the order of the starts.
    const std::string session = base + "/api/chunked-upload/ups_" + std::to_string(session_number);
    // The empty "Expect:" stops curl from sending Expect: 100-continue and waiting for the answer
    // before the body. The form lines make the request a multipart POST.
    out << "url = \"" << session << "/chunk\"\n"
        << auth << "header = \"X-Chunk-SHA256: " << digest << "\"\n"
        << "header = \"Expect:\"\nform = \"chunk_index=0\"\nform = \"file=@" << chunk.string()
        << ";type=audio/wav\"\noutput = \"/dev/null\"\nnext\n";
    // No "next" closes this last request; the caller writes the one between jobs.
    out << "url = \"" << session << "/finalize\"\n"
        << auth << "form = \"title=bench\"\nform = \"total_chunks=1\"\n"
        << "output = \"/dev/null\"\n";
}

void BM_QueueRunOfShortJobs(benchmark::State& state) {
    const fs::path recording = setup->folder / "short.wav";
    vantrel::backend::set_active_user_token(kToken);
    const auto api = bench_client(setup->stub->base_url());
    for (auto _ : state) {
        state.PauseTiming();
        // A run changes the status of its jobs, so each iteration needs a new store with pending
        // ones. Copying the recordings happens while the timer is paused.
        QueueStore store = store_of_copies(setup->folder / "short-run", recording, kShortJobs);
        setup->stub->reset();
        std::size_t saves = 0;
        // The second hook only counts its calls, which are reported as saves. It refers to a
        // local, so it must not outlive this iteration.
        vantrel::queue::RunHooks hooks{{}, [&saves] { ++saves; }};
        state.ResumeTiming();

        auto start = Clock::now();
        auto walked = vantrel::queue::process_jobs(store, api, hooks);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        bool all_done = walked && std::ranges::all_of(*walked, [](const QueueJob& job) {
                            return job.status == vantrel::queue::JobStatus::Done;
                        });
        if (!all_done) state.SkipWithError("the queue run did not deliver every job");
        // Registered with UseManualTime, so this figure is the reported time, not the library's
        // own wall clock.
        state.SetIterationTime(seconds);
        setup->saves_per_job = static_cast<double>(saves) / kShortJobs;
        state.counters["jobs_per_s"] = kShortJobs / seconds;
        state.counters["saves_per_job"] = setup->saves_per_job;
        keep_best(setup->best_short_run, seconds);
    }
}

void BM_CurlShortJobRequests(benchmark::State& state) {
    const fs::path recording = setup->folder / "short.wav";
    const auto chunks = vantrel::backend::split_wav_into_chunks(recording, setup->folder / "short-chunks");
    // The curl config sends one chunk per job and finalizes with total_chunks=1, so it only
    // matches a recording that fits in a single chunk.
    if (!chunks || chunks->size() != 1) {
        state.SkipWithError("cannot cut the short recording");
        return;
    }
    const std::string digest = digest_of(chunks->front().path);
    for (auto _ : state) {
        state.PauseTiming();
        setup->stub->reset();
        const fs::path config = setup->folder / "short.curl";
        {
            // The inner scope closes the stream, which flushes the config before curl opens it.
            std::ofstream out(config);
            // Counts from 1 because the number becomes the session id, and the first session after
            // the reset is expected to be ups_1.
            for (std::size_t i = 1; i <= kShortJobs; ++i) {
                if (i > 1) out << "next\n";  // between requests, never after the last
                write_short_job_requests(out, setup->stub->base_url(), i, chunks->front().path, digest);
            }
        }
        state.ResumeTiming();
        double seconds = run_curl_config(config);
        // Checks the outcome at the server as well as curl's exit status: 100 jobs must have
        // produced 100 meetings.
        if (setup->stub->meetings() != static_cast<int>(kShortJobs)) state.SkipWithError("curl made no meetings");
        state.SetIterationTime(seconds);
        keep_best(setup->best_short_curl, seconds);
    }
}

void BM_QueueRunOfLongJob(benchmark::State& state) {
    const fs::path recording = setup->folder / "long.wav";
    for (auto _ : state) {
        state.PauseTiming();
        QueueStore store = store_of_copies(setup->folder / "long-run", recording, 1);
        // The child loads the queue from disk, so the store has to be saved before it starts.
        if (!store.persist()) state.SkipWithError("cannot write the queue");
        setup->stub->reset();
        state.ResumeTiming();
        // Its own peak: wait4()'s figure would hold this process's peak.
        auto child = vantrel::bench::run_measured_child(
            {setup->self.string(), kUploadChild, (setup->folder / "long-run").string(), setup->stub->base_url()});
        if (child.exit_status != 0) state.SkipWithError("the upload child failed");
        state.SetIterationTime(child.seconds);
        state.counters["MB_per_s"] = static_cast<double>(setup->long_bytes) / 1e6 / child.seconds;
        state.counters["peak_rss_MiB"] = static_cast<double>(child.peak_rss_kib) / 1024;
        // Keeps the highest peak of the iterations, where the times keep the lowest: the memory
        // target is an upper limit.
        setup->long_run_rss_kib = std::max(setup->long_run_rss_kib, child.peak_rss_kib);
        keep_best(setup->best_long_run, child.seconds);
    }
}

void BM_CurlLongJobChunks(benchmark::State& state) {
    const fs::path recording = setup->folder / "long.wav";
    const auto chunks = vantrel::backend::split_wav_into_chunks(recording, setup->folder / "long-chunks");
    if (!chunks) {
        state.SkipWithError("cannot cut the long recording");
        return;
    }
    setup->long_chunks = chunks->size();
    const fs::path config = setup->folder / "long.curl";
    {
        std::ofstream out(config);
        const std::string auth = std::string("header = \"Authorization: Bearer ") + kToken + "\"\n";
        // Digests are computed while the config is written, outside the timed loop, so curl's time
        // contains no hashing of chunks. Chunk 0 gets no "next" before it, as nothing precedes it.
        for (const auto& chunk : *chunks)
            out << (chunk.index > 0 ? "next\n" : "") << "url = \"" << setup->stub->base_url()
                << "/api/chunked-upload/ups_1/chunk\"\n"
                << auth << "header = \"X-Chunk-SHA256: " << digest_of(chunk.path) << "\"\nheader = \"Expect:\"\n"
                << "form = \"chunk_index=" << chunk.index << "\"\nform = \"file=@" << chunk.path
                << ";type=audio/wav\"\noutput = \"/dev/null\"\n";
    }
    for (auto _ : state) {
        state.PauseTiming();
        // The config is written once and names ups_1, so each iteration resets the stub and opens
        // a first session again. That start request is sent while the timer is paused.
        setup->stub->reset();
        // The session the chunks go to.
        auto opened = run_child({"curl", "-sS", "--noproxy", "*", "-o", "/dev/null", "-X", "POST", "-H",
                                 std::string("Authorization: Bearer ") + kToken, "-H", "Idempotency-Key: bench",
                                 setup->stub->base_url() + "/api/chunked-upload/start"});
        if (opened.exit_status != 0) state.SkipWithError("cannot open the session");
        state.ResumeTiming();
        double seconds = run_curl_config(config);
        state.SetIterationTime(seconds);
        state.counters["MB_per_s"] = static_cast<double>(setup->long_bytes) / 1e6 / seconds;
        keep_best(setup->best_long_curl, seconds);
    }
}

// Two fixed iterations for each benchmark; the summary in main uses the faster one through
// keep_best.
BENCHMARK(BM_QueueRunOfShortJobs)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlShortJobRequests)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueueRunOfLongJob)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlLongJobChunks)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The child of BM_QueueRunOfLongJob: one queue run over the store in `folder`.
int upload_child(const fs::path& folder, const std::string& base_url) {
    // The exit code tells the parent what failed: 2 when the queue cannot be loaded, 1 when the
    // run fails or its job is not Done, 0 on success.
    auto store = QueueStore::load(folder / "queue.json", folder / "audio");
    if (!store) return 2;
    vantrel::backend::set_active_user_token(kToken);
    auto walked = vantrel::queue::process_jobs(*store, bench_client(base_url));
    // Looking at the first job is enough because the parent stores exactly one; the empty check
    // must come before front().
    if (!walked || walked->empty() || walked->front().status != vantrel::queue::JobStatus::Done) return 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Must precede benchmark::Initialize, since ReportUnrecognizedArguments would reject the
    // child's arguments. The four are the program, the flag, the folder and the server's base URL.
    if (argc == 4 && std::string(argv[1]) == kUploadChild) return upload_child(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const char* hours = std::getenv("VANTREL_QUEUE_BENCH_HOURS");
    // Fractions work: "0.5" gives 1,800 seconds, and an unset variable gives 10,800.
    const std::uint64_t long_seconds = static_cast<std::uint64_t>(hours ? std::atof(hours) * 3600 : 3 * 3600);
    Setup state;
    // mkdtemp writes the generated name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/vantrel-queue-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    state.folder = pattern;
    // The resolved path of the running binary, so the child starts whatever the working directory
    // or argv[0].
    state.self = fs::read_symlink("/proc/self/exe");
    int exit_code = 0;
    try {
        write_recording(state.folder / "short.wav", 2);
        write_recording(state.folder / "long.wav", long_seconds);
        state.long_bytes = fs::file_size(state.folder / "long.wav");
        state.stub.emplace();
        setup = &state;
        benchmark::RunSpecifiedBenchmarks();
        std::printf("\n%zu one-chunk jobs: queue run / curl sending the same %zu requests (fastest run)\n", kShortJobs,
                    kShortJobs * 3);
        // Above 1 the queue run is slower: 3.0 s against curl's 2.0 s gives 1.50. The targets are
        // only printed; missing one does not change the exit code.
        std::printf(
            "  time: %.2f s / %.2f s  (ratio %.2f, target at most 1.5); %.1f saves of the queue per job by the run, besides its 3 progress saves\n",
            state.best_short_run, state.best_short_curl,
            state.best_short_curl > 0 ? state.best_short_run / state.best_short_curl : 0, state.saves_per_job);
        std::printf("%.0f MB recording (%zu chunks): queue run / curl posting the same chunk files\n",
                    static_cast<double>(state.long_bytes) / 1e6, state.long_chunks);
        // Both throughputs divide the same byte count, so their ratio reduces to curl's time over
        // the run's: 2.0 s over 2.5 s gives 0.80.
        std::printf("  throughput: %.1f MB/s / %.1f MB/s  (ratio %.2f, target at least 0.8)\n",
                    static_cast<double>(state.long_bytes) / 1e6 / state.best_long_run,
                    static_cast<double>(state.long_bytes) / 1e6 / state.best_long_curl,
                    state.best_long_curl / state.best_long_run);
        std::printf("  peak RSS of the uploading process: %.1f MiB (target at most 32)\n",
                    static_cast<double>(state.long_run_rss_kib) / 1024);
    } catch (const std::exception& error) {
        // Setup helpers such as write_recording report failure by throwing; catching here lets the
        // cleanup below run before the program exits with 1.
        std::fprintf(stderr, "queue_run_bench: %s\n", error.what());
        exit_code = 1;
    }
    // Reached after success and failure alike. The pointer is cleared and the server stopped
    // before the folder goes, and the error_code overload keeps a failed removal from throwing.
    setup = nullptr;
    state.stub.reset();
    std::error_code ignored;
    fs::remove_all(state.folder, ignored);
    benchmark::Shutdown();
    return exit_code;
}
