// How long pause_record takes to answer while the stop of a 60-minute Both
// recording holds the recorder through its merge (the window's thread runs
// the synchronous commands: it is frozen for as long as the call takes),
// next to the same call while the recording runs. The recording is made
// without waiting for it (the recorder's fake devices link generated tracks
// into place); the stop runs through stop_and_process with the probe on the
// tests' stand-in backend. Needs about 2.5 GB free in the temporary folder.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "commands/recording_commands.h"
#include "commands/worker_pool.h"
#include "flows/recording_control.h"
#include "flows/stop_processing.h"
#include "support/backend_stub.h"
#include "support/hour_recording.h"

namespace {

namespace fs = std::filesystem;
using namespace vantrel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using bench::kHourSeconds;

// The time pause_record takes to answer through the dispatcher.
double pause_ms(const commands::CommandDispatcher& dispatcher) {
    const auto asked = Clock::now();
    std::promise<void> answered;
    const bool known = dispatcher.dispatch("pause_record", commands::Json::object(), commands::CallContext{"main"},
                                           [&](commands::CommandReply) { answered.set_value(); });
    if (!known) std::abort();
    answered.get_future().wait();
    return std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
}

void BM_PauseDuringTheStopOfAnHourLongBothRecording(benchmark::State& state) {
    bench::HourLongRecording r("pause-bench");
    testing::BackendStub stub;
    for (auto _ : state) {
        const fs::path data = r.dir / "data";
        auto made = bench::linked_app_state(r, data, stub);
        if (!made) {
            state.SkipWithError(made.error().c_str());
            return;
        }
        auto app_state = std::move(*made);
        commands::WorkerPool pool(2);
        commands::CommandDispatcher dispatcher(pool);
        commands::register_recording_commands(dispatcher, app_state);
        if (!flows::start_recording(*app_state, recording::AudioMode::Both)) {
            state.SkipWithError("start failed");
            return;
        }
        const double while_recording = pause_ms(dispatcher);
        (void)dispatcher.dispatch("resume_record", commands::Json::object(), commands::CallContext{"main"},
                                  [](commands::CommandReply) {});

        const auto stop_started = Clock::now();
        auto stopping = std::async(std::launch::async, [&] {
            return flows::stop_and_process(*app_state, std::nullopt, std::string("Bench"));
        });
        // Into the merge: past the live stream's 1.5 s wait, the recorder held.
        bool merging = false;
        for (int i = 0; i < 2000 && !merging; ++i) {
            std::this_thread::sleep_for(5ms);
            merging = Clock::now() - stop_started > 1600ms &&
                      !app_state->recorder.try_with_for(0ms, [](recording::Recorder&) { return true; });
        }
        const double during_stop = pause_ms(dispatcher);
        const bool stop_still_running = stopping.wait_for(0s) != std::future_status::ready;
        auto stopped = stopping.get();
        const double stop_s = std::chrono::duration<double>(Clock::now() - stop_started).count();
        if (!stopped) {
            state.SkipWithError(stopped.error().text().c_str());
            return;
        }
        state.SetIterationTime(during_stop / 1000.0);
        state.counters["pause_while_recording_ms"] = while_recording;
        state.counters["pause_during_stop_ms"] = during_stop;
        state.counters["stop_s"] = stop_s;
        fmt::print(stderr,
                   "pause_record: {:.2f} ms while recording, {:.2f} ms during the stop of a {}-minute Both recording "
                   "(asked {} the merge; the stop took {:.2f} s) — {}\n",
                   while_recording, during_stop, kHourSeconds / 60,
                   merging && stop_still_running ? "during" : "NOT during", stop_s,
                   during_stop < 50.0 ? "under 50 ms" : "OVER 50 ms");
        app_state->request_shutdown();
        std::error_code ignored;
        fs::remove_all(data, ignored);
    }
}
BENCHMARK(BM_PauseDuringTheStopOfAnHourLongBothRecording)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
