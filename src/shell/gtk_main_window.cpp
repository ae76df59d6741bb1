/*
 * Shows, hides and reports on the window registered as "main". The window is looked up at each
 * use, so its absence is an ordinary case. Whether it is in front can be asked from any thread:
 * the GTK thread answers directly, others queue a question to the main loop and wait a limited
 * time.
 */
#include "shell/gtk_main_window.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "app/console.h"
#include "app/event_sink.h"

namespace vantrel::shell {
namespace {

std::atomic<GtkMainWindow*> current{nullptr};
std::thread::id gtk_thread;

constexpr auto kAnswerWait = std::chrono::seconds(1);

}  // namespace

GtkMainWindow::GtkMainWindow(WindowRegistry& windows, std::function<void(int)> quit_process)
    : windows_(windows), quit_process_(std::move(quit_process)) {
    // Makes the constructing thread count as the GTK thread. The id is written before the pointer
    // is published, so a thread that finds the object through current also sees the id.
    gtk_thread = std::this_thread::get_id();
    current.store(this);
}

GtkMainWindow::~GtkMainWindow() { current.store(nullptr); }

GtkWindow* GtkMainWindow::main_window() const {
    WindowEntry* entry = windows_.find("main");
    return entry ? entry->window : nullptr;
}

void GtkMainWindow::show_main_window() {
    GtkWindow* window = main_window();
    if (!window) return;
    // Restoring comes first, as a minimised window still counts as visible to GTK and showing it
    // would change nothing.
    gtk_window_deiconify(window);
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_present(window);
    emit_event("main-window-shown");
}

void GtkMainWindow::minimize_to_tray() {
    GtkWindow* window = main_window();
    if (!window) return;
    gtk_widget_hide(GTK_WIDGET(window));
    emit_event("main-window-hidden");
    app::print_out("[WINDOW] Fenêtre principale masquée (tray)");
}

// The floating pill is not part of this program yet: nothing to bring up.
void GtkMainWindow::enter_compact_mode() {}

// nullopt means there is no main window, false that it is hidden; a minimised one gives true.
std::optional<bool> GtkMainWindow::main_window_visible() {
    GtkWindow* window = main_window();
    if (!window) return std::nullopt;
    return gtk_widget_get_visible(GTK_WIDGET(window)) != FALSE;
}

bool GtkMainWindow::in_front_here() const {
    GtkWindow* window = main_window();
    if (!window || !gtk_widget_get_visible(GTK_WIDGET(window))) return false;
    // Null until the widget is realised, which counts as not minimised.
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    const bool minimised = surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED);
    return gtk_window_is_active(window) && !minimised;
}

bool GtkMainWindow::main_window_in_front() {
    // Waiting here on the GTK thread would block the very loop that has to answer.
    if (std::this_thread::get_id() == gtk_thread) return in_front_here();
    // The promise is shared with the GTK thread, which may answer after this
    // caller has given up.
    auto answer = std::make_shared<std::promise<bool>>();
    auto future = answer->get_future();
    struct Question {
        GtkMainWindow* self;
        std::shared_ptr<std::promise<bool>> answer;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            auto* question = static_cast<Question*>(data);
            try {
                // The object may have gone while the question was queued, so self is compared with
                // current before it is used.
                const bool in_front = current.load() == question->self && question->self->in_front_here();
                question->answer->set_value(in_front);
            } catch (...) {
            }
            return G_SOURCE_REMOVE;
        },
        new Question{this, answer}, +[](gpointer data) { delete static_cast<Question*>(data); });
    // A GTK thread busy for longer than kAnswerWait counts as "not in front". The late answer then
    // goes into a promise nobody reads.
    if (future.wait_for(kAnswerWait) != std::future_status::ready) return false;
    return future.get();
}

void GtkMainWindow::quit_process(int exit_code) {
    // Calling an empty std::function would throw.
    if (quit_process_) quit_process_(exit_code);
}

bool main_window_in_front_from_any_thread() {
    GtkMainWindow* window = current.load();
    return window && window->main_window_in_front();
}

}  // namespace vantrel::shell
