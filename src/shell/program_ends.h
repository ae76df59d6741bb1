#pragma once
// How the program ends, on the GTK thread:
// - the normal end: the GTK loop is left (the page's exit request, the
//   automation session's end, SIGTERM, SIGINT or SIGHUP), then
//   handle_run_event runs for the exit request and for the exit: a running
//   recording is stopped and its files finalised (nothing is queued), and
//   the instance lock is released;
// - quit_process: the quick end (the page's quit_application, the tray's
//   quit, Ctrl+Shift+Q, a main window closed while nothing records). The
//   capture of a running recording ends and its WAV files are closed,
//   waiting at most 2 s (no merge, no job: the next start's recovery scan
//   does the rest), the instance lock is released ("vantrel.pid" removed),
//   and the process ends at once with no run event;
// - restart_app: the socket of the single instance is given up, the
//   program is started again with the same arguments, and this process
//   ends at once (the new one waits for the instance lock).

#include <chrono>

namespace vantrel {
class Core;
}

namespace vantrel::shell {

class SingleInstance;

inline constexpr std::chrono::milliseconds kQuickExitCaptureBudget{2000};

enum class RunEvent { ExitRequested, Exit };

// What the ends act on, once it exists (the core from the point where the
// commands reach the shared state). Both outlive the GTK loop.
void attach_core(Core* core);
void attach_single_instance(SingleInstance* single_instance);

// SIGTERM, SIGINT and SIGHUP ask for the normal end.
void watch_end_signals();

// Leaves the GTK loop; the process then ends with `code`.
void request_exit(int code);
// The code the normal end exits with.
int requested_exit_code();

void handle_run_event(RunEvent event);

[[noreturn]] void quit_process(int code);

// Only returns when the program could not be started again (the system's
// text); this one then keeps running.
std::string restart_app();

}  // namespace vantrel::shell
