#pragma once
// The shell benchmarks' cases on the real page's first route: each run is
// bench/shell/real_page_probe.py (see its header for what it measures and
// how), one fresh program a run under WebKitWebDriver, on one side:
//   sign_in_program  the program signed out, the sign-in form;
//   sign_in_minimal  minimal_page_program showing the same built page;
//   frame_program    the program signed in to the page's stand-in, the frame on "/";
//   frame_minimal    no figure: the minimal program cannot be signed in (the
//                    label says why).
// The probe's "figure NAME=VALUE" lines become counters (the median over the
// runs). The benchmark runs inside tests/support/with-desktop-session, as the
// probe needs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::bench {

inline std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The probe's output of one run, its figures read into figures; false (and
// why in error) when it failed.
inline bool run_probe_once(const std::string& command, std::map<std::string, std::vector<double>>& figures,
                           std::string& no_figure, std::string& error) {
    FILE* probe = ::popen(command.c_str(), "r");
    if (probe == nullptr) {
        error = "could not start the probe";
        return false;
    }
    std::string output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, probe) != nullptr) output += buffer;
    const int status = ::pclose(probe);
    std::size_t at = 0;
    while (at < output.size()) {
        std::size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(at, end - at);
        at = end + 1;
        if (line.starts_with("figure ")) {
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos)
                figures[line.substr(7, equals - 7)].push_back(std::strtod(line.c_str() + equals + 1, nullptr));
        } else if (line.starts_with("no-figure ")) {
            no_figure = line.substr(10);
        }
    }
    if (status != 0) {
        error = "the probe failed:\n" + output;
        return false;
    }
    return true;
}

inline double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// measure: "start", "round-trips" or "polling"; side: "program-sign-in",
// "minimal-sign-in", "program-frame" or "minimal-frame".
inline void run_real_page_case(benchmark::State& state, const char* measure, const char* side, int runs = 1) {
#if defined(VANTREL_REAL_PAGE_PROBE) && defined(VANTREL_WEB_TEST_PROGRAM) && defined(VANTREL_PAGE_ASSET_SERVER) && \
    defined(VANTREL_MINIMAL_PAGE_PROGRAM)
    const std::string command = "/usr/bin/python3 " + shell_quoted(VANTREL_REAL_PAGE_PROBE) + " " + measure + " " +
                                side + " " + shell_quoted(VANTREL_WEB_TEST_PROGRAM) + " " +
                                shell_quoted(VANTREL_MINIMAL_PAGE_PROGRAM) + " " +
                                shell_quoted(VANTREL_PAGE_ASSET_SERVER);
    for (auto _ : state) {
        std::map<std::string, std::vector<double>> figures;
        std::string no_figure;
        for (int run = 0; run < runs && no_figure.empty(); ++run) {
            std::string error;
            if (!run_probe_once(command, figures, no_figure, error)) return state.SkipWithError(error.c_str());
        }
        if (!no_figure.empty()) {
            state.SetLabel("no figure: " + no_figure);
            std::printf("%s %s: no figure: %s\n", measure, side, no_figure.c_str());
        }
        for (const auto& [name, values] : figures) state.counters[name] = median_of(values);
        if (runs > 1 && no_figure.empty()) state.counters["runs"] = runs;
    }
#else
    (void)measure;
    (void)side;
    (void)runs;
    for (auto _ : state) state.SetLabel("no figure: built without the tests' program (VANTREL_BUILD_TESTS=OFF)");
#endif
}

// Registers name/sign_in_program, name/sign_in_minimal, name/frame_program
// and name/frame_minimal, each run runs() times; call it from a static
// initialiser, as BENCHMARK does.
inline bool register_real_page_cases(
    const std::string& name, const char* measure, benchmark::TimeUnit unit,
    std::function<int()> runs = [] { return 1; }) {
    static constexpr std::pair<const char*, const char*> kSides[] = {{"sign_in_program", "program-sign-in"},
                                                                     {"sign_in_minimal", "minimal-sign-in"},
                                                                     {"frame_program", "program-frame"},
                                                                     {"frame_minimal", "minimal-frame"}};
    for (const auto& [case_name, side] : kSides) {
        benchmark::RegisterBenchmark(
            (name + "/" + case_name).c_str(),
            [measure, side, runs](benchmark::State& state) { run_real_page_case(state, measure, side, runs()); })
            ->Iterations(1)
            ->Unit(unit)
            ->UseRealTime();
    }
    return true;
}

}  // namespace vantrel::bench
