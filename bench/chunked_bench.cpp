// Throughput of the chunked upload of a large recording (start, every 5 MiB
// chunk with its SHA-256, finalize) on 127.0.0.1, next to curl in the same
// run, pairs interleaved, medians printed at the end:
//
// - against the tests' stand-in backend: curl posting the same chunk files
//   with the same headers one by one on one connection (`--next`), between
//   the same start and finalize calls;
// - against Debian's nginx (nginx-light), started here with fixed answers
//   for start, chunk and finalize and no body size limit: the same curl
//   requests, and `curl -T` sending the recording's bytes in one request.
//   Without /usr/sbin/nginx that part is skipped, with a line saying so.
//
// curl gets the chunk hashes for free (computed before the clock starts);
// ours hashes each chunk just before sending it. The split into
// chunk files is measured on its own. Peak RSS: this process for ours, each
// curl process from wait4().
//
//   chunked_bench                           200 MB recording
//   VANTREL_CHUNKED_BENCH_MB=50 chunked_bench
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/uuid_text.h"
#include "audio/wav_file.h"
#include "backend/backend_settings.h"
#include "backend/chunk_sequence.h"
#include "backend/chunk_splitter.h"
#include "backend/chunked_protocol.h"
#include "support/backend_stub.h"
#include "support/child_processes.h"

namespace {

namespace fs = std::filesystem;
using vantrel::bench::ChildResult;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Both our uploader and curl send this token and this device id, so their requests carry the same
// identity.
constexpr const char* kToken = "bench-token";
constexpr const char* kDeviceId = "desktop-bench";
constexpr const char* kNginx = "/usr/sbin/nginx";

// Takes a copy, so sorting leaves the caller's runs in the order they were made. An odd count
// gives the middle value (3, 1, 2 gives 2), an even count the mean of the middle two (4, 1, 3, 2
// gives 2.5), and no runs give 0.
double median_of(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One upload: wall time, CPU time (every thread of the uploader), peak RSS.
struct Run {
    double seconds = 0;
    double cpu_seconds = 0;
    long peak_rss_kib = 0;
};

// The runs of one way of uploading.
struct Runs {
    std::vector<double> seconds;
    std::vector<double> cpu_seconds;
    long peak_rss_kib = 0;

    // Times are kept one by one because the median needs them all; for memory only the highest
    // peak matters.
    void add(const Run& run) {
        seconds.push_back(run.seconds);
        cpu_seconds.push_back(run.cpu_seconds);
        peak_rss_kib = std::max(peak_rss_kib, run.peak_rss_kib);
    }
    double median() const { return median_of(seconds); }
    double median_cpu() const { return median_of(cpu_seconds); }
};

// RUSAGE_SELF adds up all threads of this process but leaves out its children, so the CPU time of
// curl and nginx never lands in our figure.
rusage own_usage() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage;
}

// User plus system time. A timeval of 1 s and 250,000 us counts as 1.25.
double cpu_seconds_of(const rusage& usage) {
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// nginx on a free port of 127.0.0.1, in the foreground of a child process,
// with everything it writes in `folder`.
class Nginx {
public:
    // Returns only once the server accepts connections, so the first timed upload does not pay for
    // its start. Throws when it cannot start or stays silent.
    explicit Nginx(const fs::path& folder) {
        port_ = free_port();
        // This also makes the folder itself, which opening the configuration file for writing
        // would not do.
        fs::create_directories(folder / "body");
        const fs::path conf = folder / "nginx.conf";
        // The stream is a temporary, so the file is flushed and closed before nginx reads it.
        // Doubled braces are literal ones for fmt; {0} is the folder and {1} the port. With daemon
        // and master_process off, the child we start is the server itself, so its pid is the one
        // to signal. Every temporary path lies in our folder, so no system directory has to be
        // writable, and the high keepalive_requests keeps the connection open across the many
        // chunk requests.
        std::ofstream(conf) << fmt::format(R"(daemon off;
master_process off;
worker_processes 1;
pid {0}/nginx.pid;
error_log {0}/error.log warn;
events {{ worker_connections 64; }}
http {{
    access_log off;
    client_body_temp_path {0}/body;
    proxy_temp_path {0}/body;
    fastcgi_temp_path {0}/body;
    uwsgi_temp_path {0}/body;
    scgi_temp_path {0}/body;
    client_max_body_size 0;
    keepalive_requests 100000;
    default_type application/json;
    server {{
        listen 127.0.0.1:{1};
        location = /api/chunked-upload/start {{ return 200 '{{"upload_session_id":"bench"}}'; }}
        location ~ ^/api/chunked-upload/[^/]+/chunk$ {{ return 200 '{{"received":true}}'; }}
        location ~ ^/api/chunked-upload/[^/]+/finalize$ {{ return 200 '{{"id":"meeting_bench"}}'; }}
        location = /upload {{ return 200 '{{}}'; }}
        location / {{ return 404; }}
    }}
}}
)",
                                           folder.string(), port_);
        auto child = vantrel::bench::spawn_child(
            {kNginx, "-p", folder.string(), "-e", (folder / "error.log").string(), "-c", conf.string()});
        if (!child) throw std::runtime_error("cannot start nginx");
        pid_ = child->pid;
        // Up to 200 tries 10 ms apart, about 2 s in all, ending at the first connection accepted.
        for (int i = 0; i < 200 && !accepts(); ++i) std::this_thread::sleep_for(10ms);
        if (!accepts()) throw std::runtime_error("nginx does not answer; see " + (folder / "error.log").string());
    }
    // Waiting after the signal reaps the child and makes sure it has stopped writing before main
    // removes the folder.
    ~Nginx() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // A copy would signal and wait for the same process a second time.
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    std::string base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }

private:
    // The port in the zeroed address is 0, which lets the kernel pick a free one at bind;
    // getsockname then reads back which one it was, in network byte order. The socket is closed so
    // that nginx can bind the port itself.
    static int free_port() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no free port");
        ::close(fd);
        return ntohs(address.sin_port);
    }
    // A plain connect is enough of a probe: it succeeds as soon as something listens on the port,
    // and no request is sent.
    bool accepts() const {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0) ::close(fd);
        return ok;
    }

    int port_ = 0;
    pid_t pid_ = -1;
};

// All that the benchmarks share. main fills in the files, chunks and servers before anything runs,
// the benchmarks add their runs, and print_summary reads them at the end.
struct Setup {
    fs::path folder;
    fs::path recording;
    // First the size asked for, then the real size of the written file; every MB/s figure is based
    // on it.
    std::uintmax_t size = 0;
    std::optional<vantrel::testing::BackendStub> stub;
    // Stays empty when nginx is not installed, which BM_Nginx and print_summary both test for.
    std::optional<Nginx> nginx;
    std::vector<vantrel::backend::ChunkState> chunks;
    // In step with the chunks: digests[i] belongs to chunks[i].
    std::vector<std::string> digests;  // of the chunk files, for curl
    Runs ours_stub, curl_stub;
    Runs ours_nginx, curl_nginx, curl_put_nginx;
};

// Benchmark functions receive only their state, so they reach the shared data through this
// pointer. It is valid only while main runs the benchmarks and prints the summary.
Setup* setup = nullptr;

// A 16 kHz mono 16-bit recording of noise, `bytes` long with its header.
void write_recording(const fs::path& path, std::uintmax_t bytes) {
    auto writer = vantrel::audio::WavWriter::create(path, 1, 16000);
    if (!writer) throw std::runtime_error(writer.error());
    // The fixed seed gives the same noise on each run of the program, so results compare like with
    // like.
    std::mt19937 random(42);
    std::vector<std::int16_t> block(1 << 16);
    // The header takes 44 bytes and each sample 2. For 200,000,000 bytes that makes 99,999,978
    // samples, written as 1,525 full blocks of 65,536 and a last one of 57,578.
    for (std::uintmax_t samples = (bytes - 44) / 2; samples > 0;) {
        std::size_t count = static_cast<std::size_t>(std::min<std::uintmax_t>(samples, block.size()));
        // The cast keeps the low 16 bits of each 32-bit random number, so samples cover the full
        // range, negative values included.
        for (std::size_t i = 0; i < count; ++i) block[i] = static_cast<std::int16_t>(random());
        if (!writer->write_samples(std::span<const std::int16_t>(block.data(), count)))
            throw std::runtime_error("cannot write the recording");
        samples -= count;
    }
    if (!writer->finalize()) throw std::runtime_error("cannot finish the recording");
}

// MB means 1,000,000 bytes here: a 200,000,000 byte recording in 4 s gives 50. A time of 0, as
// from the median of no runs, gives 0 instead of a division by zero. It reads the shared setup,
// which must still be set.
double mb_per_s(double seconds) { return seconds > 0 ? static_cast<double>(setup->size) / 1e6 / seconds : 0; }

// Ours: start, the chunks in order, finalize; nothing when it failed. Peak
// RSS: this whole process.
std::optional<Run> upload_ours(const std::string& base_url) {
    // Made on the first call, before the clock starts, and shared by all later runs. A failed
    // creation is kept as well, so each later call then returns nothing.
    static auto http = vantrel::platform::HttpClient::create(vantrel::backend::shared_http_settings());
    if (!http) return std::nullopt;
    vantrel::backend::ChunkedUploader uploader{base_url, kDeviceId, *http, {}};
    // A copy for each run, so that no change to the chunk states during one upload carries over to
    // the next.
    std::vector<vantrel::backend::ChunkState> chunks = setup->chunks;
    // A new key for each upload, and the same one for its start and its finalize. Reusing a key
    // across runs could make a backend treat a new upload as a repeat.
    const std::string key = vantrel::app::new_uuid_v4();
    const rusage usage_before = own_usage();
    // The clock starts after the usage is read and stops before it is read again, so neither
    // reading counts as upload time.
    const auto start = Clock::now();
    auto session = vantrel::backend::start_session(uploader, kToken, key, std::nullopt);
    if (!session) return std::nullopt;
    if (!vantrel::backend::upload_chunks_in_order(uploader, kToken, *session, chunks, std::nullopt, [](std::size_t) {}))
        return std::nullopt;
    if (!vantrel::backend::finalize_session(uploader, kToken, *session, key, "bench",
                                            static_cast<std::uint32_t>(chunks.size()), std::nullopt, std::nullopt))
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const rusage usage_after = own_usage();
    // CPU time is a difference and belongs to this run alone. ru_maxrss is a high-water mark since
    // the process started and never falls, so it also includes writing and splitting the
    // recording.
    return Run{seconds, cpu_seconds_of(usage_after) - cpu_seconds_of(usage_before), usage_after.ru_maxrss};
}

// A curl run, its peak RSS its own (by /usr/bin/time).
std::optional<Run> run_curl(const std::vector<std::string>& argv) {
    // Since the callers pass --fail, an HTTP error status also makes curl exit with an error, and
    // a refused request cannot pass for a fast one.
    ChildResult result = vantrel::bench::run_measured_child(argv);
    if (result.exit_status != 0) return std::nullopt;
    return Run{result.seconds, result.cpu_seconds, result.peak_rss_kib};
}

// The options every request shares. An empty "Expect:" stops curl from asking for a 100 Continue
// before large bodies, which would add a wait, and "--noproxy *" keeps proxy settings of the
// environment away from the loopback address. The list is taken by value because its strings are
// moved into the result.
std::vector<std::string> curl_options(std::vector<std::string> headers) {
    std::vector<std::string> argv{"-sS", "--fail", "--noproxy", "*", "-H", "Expect:"};
    headers.insert(headers.begin(), std::string("Authorization: Bearer ") + kToken);
    for (auto& header : headers) {
        argv.push_back("-H");
        argv.push_back(std::move(header));
    }
    return argv;
}

std::vector<std::string> device_headers() {
    return {"X-Recording-Client: desktop", "X-Device-Type: desktop", std::string("X-Device-ID: ") + kDeviceId};
}

// curl making the same requests: the start (its answer read for the session
// id), then every chunk and the finalize on one connection; nothing when a
// run failed.
std::optional<Run> upload_curl(const std::string& base_url) {
    const std::string key = vantrel::app::new_uuid_v4();
    const fs::path answer = setup->folder / "start-answer.json";
    std::vector<std::string> start{"curl"};
    auto start_headers = device_headers();
    start_headers.insert(start_headers.begin(), "Idempotency-Key: " + key);
    for (auto& option : curl_options(start_headers)) start.push_back(std::move(option));
    // The empty -d makes a POST without a body. The answer goes to a file because the session id
    // in it is part of the later URLs; each run overwrites it.
    const std::vector<std::string> start_tail{
        "-o", answer.string(), "-X", "POST", "-d", "", base_url + "/api/chunked-upload/start"};
    start.insert(start.end(), start_tail.begin(), start_tail.end());
    auto started = run_curl(start);
    if (!started) return std::nullopt;
    std::string session;
    // An answer that is not JSON or lacks the id counts as a failed upload rather than ending the
    // program.
    try {
        session = nlohmann::json::parse(std::ifstream(answer)).at("upload_session_id").get<std::string>();
    } catch (const std::exception&) {
        return std::nullopt;
    }

    // A single curl process sends everything that follows, which lets it reuse its connection from
    // one request to the next.
    std::vector<std::string> rest{"curl"};
    const std::string session_url = base_url + "/api/chunked-upload/" + session;
    for (std::size_t i = 0; i < setup->chunks.size(); ++i) {
        const auto& chunk = setup->chunks[i];
        auto headers = device_headers();
        headers.insert(headers.begin(), {"X-Chunk-Attempt: 1", "X-Chunk-SHA256: " + setup->digests[i]});
        // --next begins a new request with its own headers and form, which is why the shared
        // options are added again each time. The first request needs none before it.
        if (i > 0) rest.push_back("--next");
        for (auto& option : curl_options(headers)) rest.push_back(std::move(option));
        // Each -F adds a field to a multipart form. The file name is padded to six digits: index 7
        // is sent as chunk_000007.wav.
        const std::vector<std::string> tail{
            "-o",
            "/dev/null",
            "-F",
            fmt::format("chunk_index={}", chunk.index),
            "-F",
            fmt::format("file=@{};type=audio/wav;filename=chunk_{:06}.wav", chunk.path, chunk.index),
            session_url + "/chunk"};
        rest.insert(rest.end(), tail.begin(), tail.end());
    }
    // Without this the finalize fields would join the form of the last chunk.
    rest.push_back("--next");
    auto finalize_headers = device_headers();
    finalize_headers.insert(finalize_headers.begin(), "Idempotency-Key: " + key);
    for (auto& option : curl_options(finalize_headers)) rest.push_back(std::move(option));
    const std::vector<std::string> finalize_tail{"-o",
                                                 "/dev/null",
                                                 "-F",
                                                 "title=bench",
                                                 "-F",
                                                 "mime_type=audio/wav",
                                                 "-F",
                                                 fmt::format("total_chunks={}", setup->chunks.size()),
                                                 "-F",
                                                 "recording_client=desktop",
                                                 session_url + "/finalize"};
    rest.insert(rest.end(), finalize_tail.begin(), finalize_tail.end());
    auto sent = run_curl(rest);
    if (!sent) return std::nullopt;
    // The two processes run one after the other, so their times add up while the peak is the
    // larger of the two. Building the arguments and parsing the answer in between are not counted.
    return Run{started->seconds + sent->seconds, started->cpu_seconds + sent->cpu_seconds,
               std::max(started->peak_rss_kib, sent->peak_rss_kib)};
}

// `curl -T`: the recording's bytes in one PUT.
std::optional<Run> upload_curl_put(const std::string& base_url) {
    // No token or device headers here: the /upload location answers any request with 200.
    return run_curl({"curl", "-sS", "--fail", "--noproxy", "*", "-H", "Expect:", "-o", "/dev/null", "-T",
                     setup->recording.string(), base_url + "/upload"});
}

void BM_SplitIntoChunks(benchmark::State& state) {
    for (auto _ : state) {
        // A new folder each time, so no iteration finds chunk files left by the one before. It is
        // removed after the clock has stopped.
        fs::path folder = setup->folder / ("split-" + vantrel::app::new_uuid_v4());
        auto start = Clock::now();
        auto chunks = vantrel::backend::split_wav_into_chunks(setup->recording, folder);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!chunks) state.SkipWithError(chunks.error().text().c_str());
        state.SetIterationTime(seconds);
        state.counters["MB_per_s"] = mb_per_s(seconds);
        fs::remove_all(folder);
    }
}

// One iteration: each way once, the order turning from one iteration to the next.
void run_interleaved(benchmark::State& state, const std::vector<std::function<bool()>>& ways) {
    // Turning the order keeps any one way from always going first or always following the same
    // neighbour. With three ways the iterations run 0 1 2, then 1 2 0, then 2 0 1.
    std::size_t turn = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (std::size_t i = 0; i < ways.size(); ++i) {
            // The first failure ends the benchmark; runs already recorded stay in the summary.
            if (!ways[(turn + i) % ways.size()]()) {
                state.SkipWithError("an upload failed");
                return;
            }
        }
        ++turn;
        // This time covers all the ways together. The speed of each way comes from the runs it
        // recorded itself.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void BM_StandInBackend(benchmark::State& state) {
    const std::string url = setup->stub->base_url();
    // The callbacks capture the URL by reference, which holds because run_interleaved calls them
    // before this function returns. Only completed uploads are added, so a failed one never
    // distorts a median.
    run_interleaved(state, {
                               [&] {
                                   auto run = upload_ours(url);
                                   if (run) setup->ours_stub.add(*run);
                                   return run.has_value();
                               },
                               [&] {
                                   auto run = upload_curl(url);
                                   if (run) setup->curl_stub.add(*run);
                                   return run.has_value();
                               },
                           });
    state.counters["ours_MB_per_s"] = mb_per_s(setup->ours_stub.median());
    state.counters["curl_MB_per_s"] = mb_per_s(setup->curl_stub.median());
}

void BM_Nginx(benchmark::State& state) {
    if (!setup->nginx) {
        state.SkipWithError("nginx is not installed (/usr/sbin/nginx): the comparison with nginx is skipped");
        // After SkipWithError the body of this loop is not entered.
        for (auto _ : state) {
        }
        return;
    }
    const std::string url = setup->nginx->base_url();
    // Three ways share each iteration. The run of curl with the same requests has no counter below
    // and shows up only in the printed summary.
    run_interleaved(state, {
                               [&] {
                                   auto run = upload_ours(url);
                                   if (run) setup->ours_nginx.add(*run);
                                   return run.has_value();
                               },
                               [&] {
                                   auto run = upload_curl_put(url);
                                   if (run) setup->curl_put_nginx.add(*run);
                                   return run.has_value();
                               },
                               [&] {
                                   auto run = upload_curl(url);
                                   if (run) setup->curl_nginx.add(*run);
                                   return run.has_value();
                               },
                           });
    state.counters["ours_MB_per_s"] = mb_per_s(setup->ours_nginx.median());
    state.counters["curl_T_MB_per_s"] = mb_per_s(setup->curl_put_nginx.median());
}

BENCHMARK(BM_SplitIntoChunks)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
// Fixed, odd iteration counts: each way gets 3 runs here and 7 against nginx, so the median is a
// run that took place. Manual time makes the library report what SetIterationTime was given.
BENCHMARK(BM_StandInBackend)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nginx)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// A benchmark left out by a filter has no runs; its line then shows zeros and "medians of 0".
void print_line(const char* what, const Runs& runs) {
    std::printf("  %-44s %7.1f MB/s  %6.3f s CPU  peak RSS %5.1f MiB  (medians of %zu)\n", what,
                mb_per_s(runs.median()), runs.median_cpu(), static_cast<double>(runs.peak_rss_kib) / 1024.0,
                runs.seconds.size());
}

// Both sides send the same recording, so the ratio of speeds is the inverse ratio of times: ours
// at 2.0 s against a peer at 1.8 s prints 0.90, and above 1 ours is faster. Nothing is printed
// when either side has no runs.
void print_ratio(const char* what, const Runs& ours, const Runs& peer, const char* target = "") {
    if (ours.median() > 0 && peer.median() > 0)
        std::printf("  %-44s %7.2f%s\n", what, peer.median() / ours.median(), target);
}

// Must run while the shared pointer is set, because print_line goes through mb_per_s.
void print_summary(const Setup& state) {
    std::printf("\nchunked upload of %.0f MB in %zu chunks (the machine may be shared: figures vary)\n",
                static_cast<double>(state.size) / 1e6, state.chunks.size());
    std::printf("peak RSS: this whole process for ours; each curl process, by /usr/bin/time\n");
    std::printf("stand-in backend (tests/support/backend_stub.py):\n");
    print_line("ours (start, chunks, finalize)", state.ours_stub);
    print_line("curl, the same requests one by one", state.curl_stub);
    print_ratio("ratio ours / curl", state.ours_stub, state.curl_stub);
    if (!state.nginx) {
        std::printf("nginx: not installed (%s), comparison skipped (apt-get install nginx-light)\n", kNginx);
        return;
    }
    std::printf("nginx (fixed answers):\n");
    print_line("ours (start, chunks, finalize)", state.ours_nginx);
    print_line("curl, the same requests one by one", state.curl_nginx);
    print_line("curl -T, the recording in one request", state.curl_put_nginx);
    print_ratio("ratio ours / curl (same requests)", state.ours_nginx, state.curl_nginx);
    print_ratio("ratio ours / curl -T", state.ours_nginx, state.curl_put_nginx, "  (target >= 0.90)");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Checked before any file or process exists, so a mistyped option leaves nothing to clean up.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const char* mb = std::getenv("VANTREL_CHUNKED_BENCH_MB");
    Setup state;
    // Widened before the multiplication, so a size such as 3000 MB does not overflow an int.
    state.size = static_cast<std::uintmax_t>(mb != nullptr ? std::atoi(mb) : 200) * 1'000'000u;
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char pattern[] = "/tmp/vantrel-chunked-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    state.folder = pattern;
    state.recording = state.folder / "recording.wav";
    // Errors set this instead of returning, so that the cleanup at the end runs either way.
    int exit_code = 0;
    try {
        write_recording(state.recording, state.size);
        // The file's real size replaces the requested one before any speed is worked out.
        state.size = fs::file_size(state.recording);
        auto chunks = vantrel::backend::split_wav_into_chunks(state.recording, state.folder / "chunks");
        if (!chunks) throw std::runtime_error(chunks.error().text());
        state.chunks = std::move(*chunks);
        // Hashing here keeps the work out of curl's time. The order follows the chunks, as
        // upload_curl pairs them by index.
        for (const auto& chunk : state.chunks) {
            auto prepared = vantrel::backend::prepare_chunk(chunk);
            if (!prepared) throw std::runtime_error(prepared.error().text());
            state.digests.push_back(prepared->sha256);
        }
        state.stub.emplace();
        if (fs::exists(kNginx)) state.nginx.emplace(state.folder / "nginx");
        else std::printf("nginx is not installed (%s): the comparison with nginx is skipped\n", kNginx);
        // Set only now that files, digests and servers are ready, since the benchmarks use them
        // without further checks, apart from the optional nginx.
        setup = &state;
        benchmark::RunSpecifiedBenchmarks();
        print_summary(state);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "chunked_bench: %s\n", error.what());
        exit_code = 1;
    }
    setup = nullptr;
    // The servers stop before their folder goes, as nginx keeps its log and temporary files there.
    // Resetting an empty optional does nothing, so this also works after an early error.
    state.nginx.reset();
    state.stub.reset();
    // With an error code, a failed removal does not throw out of main and leaves the exit code as
    // it was.
    std::error_code ignored;
    fs::remove_all(state.folder, ignored);
    benchmark::Shutdown();
    return exit_code;
}
