// The page's bridge under the page's own load, against the least a WebKitGTK
// program needs (minimal_webkit_echo.h), in the same run:
//
//   LevelPolling/program, LevelPolling/minimal
//       what the page does while a recording runs: the two level commands
//       every 50 ms and get_status every 500 ms, for VANTREL_BENCH_POLL_SECONDS
//       (60 by default). Each side runs in a child process of its own; the
//       CPU counted is the child's and its WebKit processes' (web, network),
//       in % of one core (cpu_pct), the child's own part apart (ui_pct). The
//       program's side has the real commands over an idle application
//       state; the minimal one answers "echo" to the same rhythm.
//
//   DroppedFileToPage/100MiB
//       read_dropped_audio_file of a 100 MiB file, from the call to the
//       page holding its Uint8Array, in a child process: the time, the
//       checksum's agreement, and the peak resident memory of the program
//       (ui_peak_MiB) and of its WebKit processes (webkit_peak_MiB, summed).
//       VANTREL_BENCH_DROP_AS_NUMBERS=1 sends the bytes the old way, as a
//       JSON array of numbers, for comparison (slow: about a minute and
//       several GB).
//
//   RoundTripDuringStop
//       get_mic_audio_level called over and over by the page while its
//       stop_record of a 10-minute Both recording runs (the merge and the
//       16 kHz copy on the task threads): p50, p99 and the longest round
//       trip, in milliseconds. The recorder's devices link generated tracks
//       into place; the backend is the tests' stand-in on 127.0.0.1.
//
//   RealPageLevelPolling/{sign_in,frame}_{program,minimal}
//       the same polling from the real page on its first route (the sign-in
//       form, signed out; the frame on "/", signed in), the whole program
//       under WebKitWebDriver against minimal_page_program showing the same
//       built page ("echo" to the same rhythm): cpu_pct and ui_pct as above,
//       over VANTREL_BENCH_POLL_SECONDS after 15 s of rest. The minimal
//       program cannot be signed in: its frame case has no figure and says
//       why in its label. See real_page_cases.h.
//
// Needs a display: run under tests/support/with-desktop-session.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend/api_client.h"
#include "bench/minimal_webkit_echo.h"
#include "bench/shell/real_page_cases.h"
#include "commands/all_commands.h"
#include "commands/dropped_file_command.h"
#include "config/asset_request.h"
#include "flows/app_state.h"
#include "platform/http_client.h"
#include "shell/bridge/app_scheme.h"
#include "shell/gtk/web_window.h"
#include "shell/page_value.h"
#include "shell/test_bridge.h"
#include "support/backend_stub.h"
#include "support/child_processes.h"
#include "support/linked_recording.h"
#include "support/recording_files.h"

namespace {

namespace fs = std::filesystem;
using namespace vantrel;
using namespace std::chrono_literals;
using shell::test::run_main_loop_for;
using shell::test::wait_for_page_value;

// --- CPU of a process and its descendants ------------------------------------

// utime + stime of one process, in seconds; 0 when it is gone.
double process_cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index)
        if (index == 14 || index == 15) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    return parent;
}

// Every process below `root` (WebKit's web and network processes, and what
// sandboxes them).
std::vector<pid_t> descendants(pid_t root) {
    std::vector<pid_t> all;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        for (pid_t up = parent_of(pid); up > 1; up = parent_of(up)) {
            if (up == root) {
                all.push_back(pid);
                break;
            }
        }
    }
    return all;
}

struct CpuReading {
    double own = 0;
    double children = 0;
};

CpuReading read_cpu() {
    CpuReading reading{process_cpu_seconds(::getpid()), 0};
    for (pid_t pid : descendants(::getpid())) reading.children += process_cpu_seconds(pid);
    return reading;
}

int poll_seconds() {
    const char* text = std::getenv("VANTREL_BENCH_POLL_SECONDS");
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 60;
}

// --- the polling children ------------------------------------------------------

// The page's rhythm while recording; `call(name)` is the page's own way of
// calling a command.
std::string polling_script(const std::string& call) {
    return "window.call = " + call + R"js(;
      setInterval(() => { window.call('get_mic_audio_level'); window.call('get_system_audio_level'); }, 50);
      setInterval(() => window.call('get_status'), 500);
      'polling')js";
}

constexpr const char* kPage = "<!doctype html><meta charset=\"utf-8\"><p>bench";

void serve_bench_page() {
    shell::register_app_scheme([](std::string_view) {
        config::AssetResponse response;
        response.content_type = "text/html";
        response.body = kPage;
        return response;
    });
}

// Polls for the configured time once the page is ready; writes
// "cpu_seconds own_seconds wall_seconds" to `out`.
void measure_polling(WebKitWebView* view, const std::string& script, const std::string& out) {
    wait_for_page_value(view, script);
    run_main_loop_for(2s);  // the first calls' warm-up
    const CpuReading before = read_cpu();
    const auto start = std::chrono::steady_clock::now();
    run_main_loop_for(std::chrono::seconds(poll_seconds()));
    const CpuReading after = read_cpu();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ofstream(out) << (after.own + after.children - before.own - before.children) << ' ' << (after.own - before.own)
                       << ' ' << wall << '\n';
}

int poll_as_program(const std::string& out) {
    serve_bench_page();
    const fs::path folder = fs::temp_directory_path() / fmt::format("vantrel-poll-bench-{}", ::getpid());
    fs::create_directories(folder / "audio");
    app::AppDataPaths paths;
    paths.data_dir = folder;
    paths.audio_dir = folder / "audio";
    paths.queue_path = folder / "queue.json";
    auto http = platform::HttpClient::create(platform::HttpClientSettings{});
    if (!http) return 1;
    queue::QueueStore store;
    store.path = paths.queue_path;
    store.audio_dir = paths.audio_dir;
    flows::AppStateSettings settings;
    settings.probe_url = "http://127.0.0.1:9/generate_204";
    auto state = flows::new_app_state(paths, backend::ApiClient{"http://127.0.0.1:9", "desktop-bench", *http},
                                      std::make_shared<queue::QueueHandle>(std::move(store)), std::move(settings));
    {
        shell::test::TestBridge bridge;
        commands::register_all_commands(bridge.dispatcher, state);
        shell::WebWindow window("main", bridge.bridge);
        window.load(std::string(shell::kAppOrigin) + "/index.html");
        window.show();
        wait_for_page_value(window.view(), "window.__VANTREL__ ? 'ready' : ''");
        measure_polling(window.view(), polling_script("(name) => window.__VANTREL__.core.invoke(name)"), out);
    }
    state->request_shutdown();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}

int poll_as_minimal(const std::string& out) {
    bench::MinimalEchoWindow window;
    wait_for_page_value(window.view(), "window.invoke ? 'ready' : ''");
    measure_polling(window.view(), polling_script("(name) => window.invoke('echo', { name })"), out);
    return 0;
}

void BM_LevelPolling(benchmark::State& state, const char* side) {
    const fs::path out = fs::temp_directory_path() / fmt::format("vantrel-poll-{}-{}.txt", side, ::getpid());
    double cpu = 0, own = 0, wall = 0;
    for (auto _ : state) {
        auto child = bench::run_child({"/proc/self/exe", std::string("--poll-") + side, out.string()});
        std::ifstream result(out);
        if (child.exit_status != 0 || !(result >> cpu >> own >> wall) || wall <= 0) {
            state.SkipWithError("the polling child failed");
            break;
        }
    }
    std::error_code ignored;
    fs::remove(out, ignored);
    state.counters["cpu_pct"] = 100.0 * cpu / wall;
    state.counters["ui_pct"] = 100.0 * own / wall;
    state.counters["seconds"] = wall;
}
// Interleaved, so that the machine's other load falls on both alike.
BENCHMARK_CAPTURE(BM_LevelPolling, program, "program")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LevelPolling, minimal, "minimal")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LevelPolling, program, "program")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LevelPolling, minimal, "minimal")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// --- a dropped file's bytes to the page ------------------------------------------

constexpr std::size_t kDropBytes = 100 * 1024 * 1024;

double peak_resident_mib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

constexpr const char* kReadDroppedFile = R"js(
  window.dropped = '';
  (async () => {
    const start = performance.now();
    const reply = await window.__VANTREL__.core.invoke('read_dropped_audio_file', { path: window.droppedPath });
    const bytes = reply instanceof Uint8Array ? reply : new Uint8Array(reply);
    const ms = performance.now() - start;
    let sum = 0;
    for (let i = 0; i < bytes.length; i += 4096) sum = (sum + bytes[i]) % 1000000007;
    window.dropped = [ms, bytes.length, sum].join(' ');
  })().catch((e) => { window.dropped = 'failed ' + e; });
  'started')js";

// Writes "ms length checksum ui_peak webkit_peak" to `out`.
int drop_to_page(const std::string& path, const std::string& out) {
    serve_bench_page();
    shell::test::TestBridge bridge;
    const bool as_numbers = std::getenv("VANTREL_BENCH_DROP_AS_NUMBERS") != nullptr;
    bridge.dispatcher.add<std::string>("read_dropped_audio_file", commands::CommandKind::Serial, {"path"},
                                       [as_numbers](const commands::CallContext& call, std::string file) {
                                           return as_numbers ? commands::dropped_audio_file_reply(file)
                                                             : commands::dropped_audio_file_reply(call, file);
                                       });
    shell::WebWindow window("main", bridge.bridge);
    window.load(std::string(shell::kAppOrigin) + "/index.html");
    window.show();
    wait_for_page_value(window.view(), "window.__VANTREL__ ? 'ready' : ''");
    wait_for_page_value(window.view(), "window.droppedPath = " + commands::Json(path).dump() + "; 'set'");
    wait_for_page_value(window.view(), kReadDroppedFile);
    const std::string result = wait_for_page_value(window.view(), "window.dropped", std::chrono::seconds(600));
    double webkit_peak = 0;
    for (pid_t pid : descendants(::getpid())) webkit_peak += peak_resident_mib(pid);
    std::ofstream(out) << result << ' ' << peak_resident_mib(::getpid()) << ' ' << webkit_peak << '\n';
    return 0;
}

void BM_DroppedFileToPage(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / fmt::format("vantrel-drop-bench-{}", ::getpid());
    fs::create_directories(folder);
    const fs::path file = folder / "meeting.wav";
    std::vector<char> bytes(kDropBytes);
    std::uint32_t x = 2463534242u;
    for (char& byte : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<char>(x);
    }
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    long expected_sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 4096)
        expected_sum = (expected_sum + static_cast<unsigned char>(bytes[i])) % 1000000007;
    bytes = {};
    const fs::path out = folder / "result.txt";
    double ms = 0, length = 0, sum = 0, ui_peak = 0, webkit_peak = 0;
    for (auto _ : state) {
        auto child = bench::run_child({"/proc/self/exe", "--drop", file.string(), out.string()});
        std::ifstream result(out);
        if (child.exit_status != 0 || !(result >> ms >> length >> sum >> ui_peak >> webkit_peak)) {
            state.SkipWithError("the child failed");
            break;
        }
        if (length != kDropBytes || static_cast<long>(sum) != expected_sum) state.SkipWithError("wrong bytes");
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    state.counters["page_ms"] = ms;
    state.counters["ui_peak_MiB"] = ui_peak;
    state.counters["webkit_peak_MiB"] = webkit_peak;
}
BENCHMARK(BM_DroppedFileToPage)
    ->Name("DroppedFileToPage/100MiB")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// --- round trips during a stop ---------------------------------------------------

constexpr std::uint64_t kRecordingSeconds = 10 * 60;

constexpr const char* kRoundTripsDuringStop = R"js(
  window.duringStop = '';
  (async () => {
    const invoke = window.__VANTREL__.core.invoke;
    await invoke('start_record', { mode: 'both' });
    let stopping = true;
    const times = [];
    const began = performance.now();
    const stop = invoke('stop_record', { title: 'Bench' }).finally(() => { stopping = false; });
    while (stopping) {
      const start = performance.now();
      await invoke('get_mic_audio_level');
      times.push(performance.now() - start);
    }
    const stopMs = performance.now() - began;
    const status = await stop;
    times.sort((a, b) => a - b);
    const at = (q) => times[Math.min(times.length - 1, Math.floor(times.length * q))];
    window.duringStop = [times.length, at(0.5), at(0.99), times[times.length - 1], stopMs,
                         status.queue_len].join(' ');
  })();
  'started')js";

void BM_RoundTripDuringStop(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / fmt::format("vantrel-stop-rt-bench-{}", ::getpid());
    fs::create_directories(folder / "data" / "audio");
    fmt::print(stderr, "generating a {}-minute Both recording in {} ...\n", kRecordingSeconds / 60, folder.string());
    bench::write_noisy_tone_track(folder / "source-mic.wav", 1, bench::kLinkedTrackRate, kRecordingSeconds, 440.0);
    bench::write_noisy_tone_track(folder / "source-system.wav", 2, bench::kLinkedTrackRate, kRecordingSeconds, 1000.0);
    serve_bench_page();
    testing::BackendStub stub;
    double calls = 0, p50 = 0, p99 = 0, longest = 0, stop_ms = 0, queued = 0;
    for (auto _ : state) {
        app::AppDataPaths paths;
        paths.data_dir = folder / "data";
        paths.audio_dir = folder / "data" / "audio";
        paths.queue_path = folder / "data" / "queue.json";
        queue::QueueStore store;
        store.path = paths.queue_path;
        store.audio_dir = paths.audio_dir;
        flows::AppStateSettings settings;
        settings.probe_url = stub.base_url() + "/generate_204";
        settings.recorder_devices = bench::linking_devices(folder / "source-mic.wav", folder / "source-system.wav");
        auto http = platform::HttpClient::create(platform::HttpClientSettings{});
        if (!http) {
            state.SkipWithError("no HTTP client");
            break;
        }
        auto app_state = flows::new_app_state(paths, backend::ApiClient{stub.base_url(), "desktop-bench", *http},
                                              std::make_shared<queue::QueueHandle>(std::move(store)),
                                              std::move(settings));
        {
            shell::test::TestBridge bridge;
            commands::register_all_commands(bridge.dispatcher, app_state);
            shell::WebWindow window("main", bridge.bridge);
            window.load(std::string(shell::kAppOrigin) + "/index.html");
            window.show();
            wait_for_page_value(window.view(), "window.__VANTREL__ ? 'ready' : ''");
            wait_for_page_value(window.view(), kRoundTripsDuringStop);
            const std::string result = wait_for_page_value(window.view(), "window.duringStop",
                                                           std::chrono::seconds(300));
            if (std::sscanf(result.c_str(), "%lf %lf %lf %lf %lf %lf", &calls, &p50, &p99, &longest, &stop_ms,
                            &queued) != 6 ||
                queued < 1)
                state.SkipWithError(("no timings: " + result).c_str());
        }
        app_state->request_shutdown();
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    state.counters["calls"] = calls;
    state.counters["p50_ms"] = p50;
    state.counters["p99_ms"] = p99;
    state.counters["max_ms"] = longest;
    state.counters["stop_ms"] = stop_ms;
}
BENCHMARK(BM_RoundTripDuringStop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The real page's first route (real_page_cases.h, bench/shell/real_page_probe.py).
const bool real_page_cases = vantrel::bench::register_real_page_cases("BM_RealPageLevelPolling", "polling",
                                                                      benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display: run under tests/support/with-desktop-session\n");
        return 1;
    }
    if (argc == 3 && std::string(argv[1]) == "--poll-program") return poll_as_program(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--poll-minimal") return poll_as_minimal(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "--drop") return drop_to_page(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
