// The page's status poll (get_status every 400-500 ms while recording): one
// round trip through the dispatcher and the task pool, the connectivity
// probe answered by the stand-in backend on 127.0.0.1. Prints the round
// trip's p50 and p99 and how much of it is the probe (the probe alone,
// measured in the same run). A second benchmark polls while the probe is
// never answered.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "backend/backend_settings.h"
#include "commands/recording_commands.h"
#include "commands/worker_pool.h"
#include "flows/app_state.h"
#include "queue/network.h"
#include "support/backend_stub.h"
#include "support/scratch_folder.h"

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

double percentile_us(std::vector<double> samples, double fraction) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    auto at = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(at, samples.size() - 1)];
}

double micros(Clock::duration elapsed) { return std::chrono::duration<double, std::micro>(elapsed).count(); }

// The status prints its diagnostic lines on the standard output; they are
// sent to /dev/null while the benchmark runs.
class QuietStandardOutput {
public:
    QuietStandardOutput() {
        std::cout.flush();
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ < 0 || null < 0 || ::dup2(null, STDOUT_FILENO) < 0) throw std::runtime_error("cannot quiet stdout");
        ::close(null);
    }
    ~QuietStandardOutput() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

private:
    int saved_ = -1;
};

void BM_GetStatusRoundTrip(benchmark::State& state) {
    testing::BackendStub stub;
    testing::ScratchFolder folder;
    app::AppDataPaths paths;
    paths.data_dir = folder.path();
    paths.audio_dir = folder / "audio";
    auto http = platform::HttpClient::create(backend::shared_http_settings());
    if (!http) throw std::runtime_error(http.error());
    backend::ApiClient api{stub.base_url(), "desktop-bench", *http};
    flows::AppStateSettings settings;
    settings.probe_url = stub.base_url() + "/generate_204";
    std::vector<double> round_trips;
    std::vector<double> probes;
    {
        QuietStandardOutput quiet;
        auto app_state = flows::new_app_state(paths, api, std::make_shared<queue::QueueHandle>(queue::QueueStore{}),
                                              std::move(settings));
        commands::WorkerPool pool(4, 64);
        commands::CommandDispatcher dispatcher(pool);
        commands::register_recording_commands(dispatcher, app_state);

        for (auto _ : state) {
            std::promise<commands::CommandReply> replied;
            const auto started = Clock::now();
            dispatcher.dispatch("get_status", commands::Json::object(), commands::CallContext{"main"},
                                [&](commands::CommandReply reply) { replied.set_value(std::move(reply)); });
            auto reply = replied.get_future().get();
            round_trips.push_back(micros(Clock::now() - started));
            if (!reply || !(*reply)["online"].get<bool>()) state.SkipWithError("the status says offline");
        }
        for (std::size_t i = 0; i < round_trips.size(); ++i) {
            const auto started = Clock::now();
            benchmark::DoNotOptimize(queue::probe_connectivity(**http, app_state->probe_url, app_state->stop_token()));
            probes.push_back(micros(Clock::now() - started));
        }
        app_state->request_shutdown();
        pool.wait_idle();
    }
    const double p50 = percentile_us(round_trips, 0.50);
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = percentile_us(round_trips, 0.99);
    state.counters["probe_p50_us"] = percentile_us(probes, 0.50);
    state.counters["probe_share"] = p50 > 0 ? percentile_us(probes, 0.50) / p50 : 0;
}
BENCHMARK(BM_GetStatusRoundTrip)->Unit(benchmark::kMicrosecond)->Iterations(500)->UseRealTime();

// The same poll on a network that drops the probe's packets: the stand-in
// never answers the probe, which gives up after its 4 s. The poll answers
// with the last known flag while one probe at a time runs in the
// background. Target: p99 at most 10 ms (`within_target`).
void BM_GetStatusWithABlackHoledProbe(benchmark::State& state) {
    testing::BackendStub stub;
    stub.script({{"method", "GET"},
                 {"path", "/generate_204"},
                 {"responses", nlohmann::json::array({{{"hang", true}}})},
                 {"then", "repeat_last"}});
    testing::ScratchFolder folder;
    app::AppDataPaths paths;
    paths.data_dir = folder.path();
    paths.audio_dir = folder / "audio";
    auto http = platform::HttpClient::create(backend::shared_http_settings());
    if (!http) throw std::runtime_error(http.error());
    backend::ApiClient api{stub.base_url(), "desktop-bench", *http};
    flows::AppStateSettings settings;
    settings.probe_url = stub.base_url() + "/generate_204";
    std::vector<double> round_trips;
    {
        QuietStandardOutput quiet;
        auto app_state = flows::new_app_state(paths, api, std::make_shared<queue::QueueHandle>(queue::QueueStore{}),
                                              std::move(settings));
        commands::WorkerPool pool(4, 64);
        commands::CommandDispatcher dispatcher(pool);
        commands::register_recording_commands(dispatcher, app_state);

        for (auto _ : state) {
            std::promise<commands::CommandReply> replied;
            const auto started = Clock::now();
            dispatcher.dispatch("get_status", commands::Json::object(), commands::CallContext{"main"},
                                [&](commands::CommandReply reply) { replied.set_value(std::move(reply)); });
            auto reply = replied.get_future().get();
            round_trips.push_back(micros(Clock::now() - started));
            if (!reply) state.SkipWithError("the status failed");
        }
        app_state->request_shutdown();
        pool.wait_idle();
    }
    const double p99 = percentile_us(round_trips, 0.99);
    state.counters["p50_us"] = percentile_us(round_trips, 0.50);
    state.counters["p99_us"] = p99;
    state.counters["within_target"] = p99 <= 10'000.0 ? 1 : 0;
}
BENCHMARK(BM_GetStatusWithABlackHoledProbe)->Unit(benchmark::kMicrosecond)->Iterations(500)->UseRealTime();

}  // namespace
