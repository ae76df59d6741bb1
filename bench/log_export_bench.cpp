// The diagnostic export of a full logs folder: 30 daily files of 20 MB and a
// recorder log of 1 GB (or of 2 MB, to show that its cost does not grow with
// its size: only its last megabyte is read). Counters: the export's size,
// the process's peak resident memory and its ratio to the export's size.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/log_export.h"

namespace {

namespace fs = std::filesystem;
using namespace vantrel;

constexpr int kDailyFiles = 30;
constexpr std::size_t kDailyFileBytes = 20'000'000;

class ScratchLogs {
public:
    explicit ScratchLogs(std::uint64_t recorder_log_bytes) {
        std::string pattern = (fs::temp_directory_path() / "vantrel-log-export-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        fs::create_directories(logs_dir());
        const std::string line = "2025-03-07 10:15:27.123 [INFO] [UPLOAD] chunk 12/40 envoyé — réunion d'équipe\n";
        std::string block;
        while (block.size() + line.size() <= 1'000'000) block += line;
        for (int day = 1; day <= kDailyFiles; ++day) {
            std::ofstream out(
                logs_dir() / ("vantrel-2025-03-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + ".log"),
                std::ios::binary);
            for (std::size_t written = 0; written < kDailyFileBytes; written += block.size()) out << block;
        }
        // The recorder log: mostly a hole (nothing reads it), its end real text.
        const auto recorder = folder_ / "vantrel_recorder.log";
        { std::ofstream create(recorder, std::ios::binary); }
        fs::resize_file(recorder, recorder_log_bytes - 2 * block.size());
        std::ofstream tail(recorder, std::ios::binary | std::ios::app);
        tail << block << block;
        std::ofstream(folder_ / "queue.json", std::ios::binary) << "[{\"id\": \"j\", \"token\": \"secret\"}]";
    }
    ~ScratchLogs() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path logs_dir() const { return folder_ / "logs"; }

private:
    fs::path folder_;
};

double peak_rss_bytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

void BM_LogExport(benchmark::State& state) {
    ScratchLogs logs(static_cast<std::uint64_t>(state.range(0)));
    const app::AudioInputsReport audio{"Micro", std::vector<std::string>{"Micro"}};
    std::size_t size = 0;
    for (auto _ : state) {
        auto text = app::build_log_export(logs.logs_dir(), audio, std::chrono::system_clock::now());
        if (!text) {
            state.SkipWithError(text.error().c_str());
            return;
        }
        size = text->size();
        benchmark::DoNotOptimize(text->data());
    }
    state.counters["export_bytes"] = static_cast<double>(size);
    state.counters["peak_rss_bytes"] = peak_rss_bytes();
    state.counters["peak_rss_per_export_byte"] = peak_rss_bytes() / static_cast<double>(size);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_LogExport)->Arg(2'000'000)->Arg(1'000'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
