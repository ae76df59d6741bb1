// A 10 s drag of the main window by its title bar under a window manager
// (openbox, started here), the pointer moved by xdotool in small steps: how
// many configure events the window got, how many times "window_state.json"
// was written, and the longest stall of the GTK main loop meanwhile (the
// longest gap between the ticks of a 1 ms probe at high priority; target:
// under 16 ms). The window is the program's own, driven by its controller.
// Needs a display: run under tests/support/with-desktop-session.

#include <benchmark/benchmark.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/asset_request.h"
#include "shell/bridge/app_scheme.h"
#include "shell/gtk/main_window_controller.h"
#include "shell/gtk/web_window.h"
#include "shell/test_bridge.h"
#include "support/child_processes.h"

namespace {

using namespace vantrel;
using namespace std::chrono_literals;

// Bounds both drag phases; each driver checks it between steps, so a phase ends after the step
// under way.
constexpr auto kDragTime = 10s;
// With this pause alone a 10 s phase would make at most 10,000 / 16 = 625 steps; it makes fewer,
// because each step also waits for an xdotool process to finish.
constexpr auto kStepPause = 16ms;

// Records when a 1 ms timeout gets to run on the default main context. Whatever keeps the loop
// busy delays the tick, so a stall shows up as a wide gap between two neighbouring timestamps.
class LoopProbe {
public:
    LoopProbe() { source_ = g_timeout_add_full(G_PRIORITY_HIGH, 1, &LoopProbe::tick, this, nullptr); }
    // The source holds a raw pointer to this object, so it has to go before the object does. The
    // same pointer is why copying is deleted.
    ~LoopProbe() { g_source_remove(source_); }
    LoopProbe(const LoopProbe&) = delete;
    LoopProbe& operator=(const LoopProbe&) = delete;

    void reset() { ticks_.clear(); }
    // Ticks at 1000, 2000 and 9000 µs give 7000. Fewer than two ticks give 0, and the normal 1 ms
    // interval is part of every gap.
    gint64 longest_gap_us() const {
        gint64 longest = 0;
        for (std::size_t i = 1; i < ticks_.size(); ++i) longest = std::max(longest, ticks_[i] - ticks_[i - 1]);
        return longest;
    }

private:
    static gboolean tick(gpointer data) {
        static_cast<LoopProbe*>(data)->ticks_.push_back(g_get_monotonic_time());
        return G_SOURCE_CONTINUE;
    }
    std::vector<gint64> ticks_;
    guint source_ = 0;
};

// When the command cannot be started, `out` stays null and the result is empty, which the caller's
// polling loop reads as "not yet".
std::string command_output(const std::string& command) {
    gchar* out = nullptr;
    g_spawn_command_line_sync(command.c_str(), &out, nullptr, nullptr, nullptr);
    std::string text = out != nullptr ? out : "";
    g_free(out);
    return text;
}

// Iterates without blocking, so the deadline is checked even when no event arrives; the 1 ms sleep
// keeps the wait from spinning.
void iterate_for(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
}

void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    (void)bench::run_child(argv);
}

void BM_DragMainWindow(benchmark::State& state) {
    auto manager = bench::spawn_child({"openbox", "--sm-disable"});
    if (!manager) return state.SkipWithError("openbox cannot start");
    // Waits until a window manager has announced itself on the root window, since without one
    // there is no title bar to drag. It polls every 50 ms, 200 times at most, so the sleeps add up
    // to 10 s.
    for (int i = 0;
         i < 200 && command_output("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") == std::string::npos; ++i)
        g_usleep(50'000);

    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char folder_template[] = "/tmp/vantrel-drag-bench-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(folder_template);
    shell::register_app_scheme([](std::string_view) {
        config::AssetResponse response;
        response.status = 200;
        response.content_type = "text/html";
        response.body = "<!doctype html><meta charset=\"utf-8\"><p>drag";
        return response;
    });
    shell::test::TestBridge bridge;
    shell::WebWindow main_window("main", bridge.bridge);
    gtk_window_set_title(main_window.window(), "Vantrel");
    gtk_window_set_default_size(main_window.window(), 1200, 850);
    // Static so that the captureless handlers below, which are converted to plain function
    // pointers, can share them.
    static gint64 handler_start = 0, handler_longest = 0;
    // Connected before the controller is built, and its counterpart after: GTK runs handlers in
    // the order they were connected, so the span between the two covers any configure handler the
    // controller's constructor connects. Returning FALSE lets the emission go on to the next
    // handler.
    g_signal_connect(main_window.window(), "configure-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         handler_start = g_get_monotonic_time();
                         return FALSE;
                     }),
                     nullptr);
    shell::MainWindowController controller(
        bridge.bridge, main_window, bridge.dispatcher, bridge.events,
        {.data_dir = folder, .automation = shell::Automation::Off, .quit_process = [](int) {}});
    main_window.load(std::string(shell::kAppOrigin) + "/index.html");
    main_window.show();
    gtk_window_move(main_window.window(), 100, 100);
    std::atomic<int> configure_events{0};
    g_signal_connect(main_window.window(), "configure-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer count) -> gboolean {
                         ++*static_cast<std::atomic<int>*>(count);
                         handler_longest = std::max(handler_longest, g_get_monotonic_time() - handler_start);
                         return FALSE;
                     }),
                     &configure_events);
    // Lets the window appear and its first events drain before anything is measured.
    iterate_for(1500ms);

    LoopProbe probe;
    // What one phase measures: events, writes and the loop's longest stall
    // while `drive` runs on a thread of its own.
    auto measure = [&](const std::string& phase, auto drive) {
        configure_events = 0;
        // The writer's count is cumulative, so each phase reports the difference from this value.
        const std::size_t writes_before = controller.window_state().writer().writes_done();
        GdkRectangle frame{};
        // The frame extents include the window manager's decorations, so the title bar lies just
        // below `frame.y`.
        gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(main_window.window())), &frame);
        // Set to false by the driver thread when the phase is over. The loop below blocks in each
        // iteration, and the probe's 1 ms ticks are what wake it to see the change.
        std::atomic<bool> running{true};
        probe.reset();
        // The driver waits for xdotool processes and sleeps; on the main thread that would itself
        // stall the loop being measured.
        std::jthread driver([&] {
            drive(frame);
            running = false;
        });
        while (running) g_main_context_iteration(nullptr, TRUE);
        // Read before the waiting and flushing below, so that neither counts as a stall of the
        // drag.
        const gint64 stall_us = probe.longest_gap_us();
        iterate_for(1000ms);  // the last coalesced save
        controller.window_state().writer().flush();
        state.counters[phase + "_configure_events"] = configure_events.load();
        state.counters[phase + "_file_writes"] = static_cast<double>(controller.window_state().writer().writes_done() -
                                                                     writes_before);
        state.counters[phase + "_longest_stall_ms"] = static_cast<double>(stall_us) / 1000.0;
        state.counters[phase + "_longest_handler_ms"] = static_cast<double>(handler_longest) / 1000.0;
        handler_longest = 0;
    };
    for (auto _ : state) {
        // Two seconds without input give the baseline for the other two phases.
        measure("idle", [](GdkRectangle) { std::this_thread::sleep_for(2s); });
        // By the title bar: the window manager moves the frame and tells
        // the window where it went.
        measure("titlebar", [](GdkRectangle frame) {
            // Grabs a point 200 px in from the frame's left edge and 8 px below its top. The
            // button pressed next stays down through all the moves until the mouseup, which ends
            // the drag.
            xdotool({"mousemove", std::to_string(frame.x + 200), std::to_string(frame.y + 8)});
            xdotool({"mousedown", "1"});
            const auto end = std::chrono::steady_clock::now() + kDragTime;
            for (int step = 0; std::chrono::steady_clock::now() < end; ++step) {
                // Steps 0 to 99 move 300 px right and steps 100 to 199 move 300 px back.
                // Vertically, each 100 steps go 50 px down and 50 px up, so the pointer is back at
                // its start after 200 steps.
                const int dx = (step / 100) % 2 == 0 ? 3 : -3;  // back and forth, staying on screen
                // The "--" ends the options, so that a negative offset such as -3 is not parsed as
                // one.
                xdotool({"mousemove_relative", "--", std::to_string(dx), step % 100 < 50 ? "1" : "-1"});
                std::this_thread::sleep_for(kStepPause);
            }
            xdotool({"mouseup", "1"});
        });
        // Step by step: every step is a move the window is told of.
        measure("steps", [](GdkRectangle frame) {
            const auto end = std::chrono::steady_clock::now() + kDragTime;
            int x = frame.x, y = frame.y;
            for (int step = 0; std::chrono::steady_clock::now() < end; ++step) {
                // The same path as the title bar drag, but kept as absolute positions, because
                // windowmove takes a target and not an offset.
                x += (step / 100) % 2 == 0 ? 3 : -3;
                y += step % 100 < 50 ? 1 : -1;
                // Finds the window by the exact title set above, so the two strings have to stay
                // the same.
                xdotool({"search", "--name", "^Vantrel$", "windowmove", std::to_string(x), std::to_string(y)});
                std::this_thread::sleep_for(kStepPause);
            }
        });
    }
    std::filesystem::remove_all(folder);
    ::kill(manager->pid, SIGTERM);
    (void)bench::wait_for_child(*manager);
}
// One iteration already runs all three phases, about 25 s with their 1 s waits. Real time is used
// because most of that is spent waiting, not on the CPU.
BENCHMARK(BM_DragMainWindow)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Has to come before GTK is initialised. xprop, xdotool and the window moves used here work
    // through X11.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "window_drag_bench needs a display (tests/support/with-desktop-session)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
