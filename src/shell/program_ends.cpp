#include "shell/program_ends.h"

#include <csignal>
#include <string>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include "app/console.h"
#include "core/core.h"
#include "platform/processes.h"
#include "platform/spawn.h"
#include "shell/single_instance.h"

namespace vantrel::shell {
namespace {

// GTK thread only.
Core* running_core = nullptr;
SingleInstance* running_single_instance = nullptr;
int exit_code = 0;
bool exit_requested = false;

gboolean on_end_signal(gpointer) {
    request_exit(0);
    return G_SOURCE_CONTINUE;
}

}  // namespace

void attach_core(Core* core) { running_core = core; }
void attach_single_instance(SingleInstance* single_instance) { running_single_instance = single_instance; }

void watch_end_signals() {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_end_signal, nullptr);
}

void request_exit(int code) {
    // The first request decides the code.
    if (exit_requested) return;
    exit_requested = true;
    exit_code = code;
    if (gtk_main_level() > 0) gtk_main_quit();
}

int requested_exit_code() { return exit_code; }

void handle_run_event(RunEvent) {
    // Both events come: the second finds no recording and the lock gone.
    if (running_core) running_core->finish_recording_at_exit();
}

void quit_process(int code) {
    if (running_core) running_core->end_capture_before_quick_exit(kQuickExitCaptureBudget);
    ::_exit(code);
}

std::string restart_app() {
    // Else the new process would hand itself over to this one and end.
    if (running_single_instance) running_single_instance->close();
    auto arguments = platform::own_arguments();
    auto started = platform::spawn_own_program(arguments);
    if (started) ::_exit(0);
    app::print_err("[RESTART] ❌ relance impossible: " + started.error());
    if (running_single_instance) running_single_instance->reopen();
    return started.error();
}

}  // namespace vantrel::shell
